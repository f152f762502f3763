// The transfer engine: moves one run of bytes from a source to a
// destination (each a file or a memory block) as a raw copy in 16 KB
// chunks, as compression into a framed block stream, or as decompression
// out of one. On the way the bytes may be XORed with one key byte, and a
// data hook may inspect and rewrite them (the patch hook does so).
//
// Not re-entrant: one transfer at a time; DataHook must not start another.
#pragma once

#include "archive/failure.h"
#include "codec/stream.h"
#include "platform/win32.h"
#include "scrambler/patch.h"

#include <cstdint>

using TransferFlags = std::uint32_t;
constexpr TransferFlags XFER_KEY_MASK = 0xFF;              // XOR key byte; 0 = no XOR
constexpr TransferFlags XFER_COMPRESS = 0x100;             // compress into a framed block stream
constexpr TransferFlags XFER_DECOMPRESS = 0x200;           // decompress; wins over XFER_COMPRESS
constexpr TransferFlags XFER_PATCH = 0x1000;               // run the patch hook; fail unless it completes
constexpr TransferFlags XFER_UNXOR = 0x2000;               // raw: key before the hook, not after
constexpr TransferFlags XFER_TO_MEMORY = 0x1000000;        // raw: destination is a memory address
constexpr TransferFlags XFER_FROM_MEMORY = 0x2000000;      // raw: source is a memory address
constexpr TransferFlags XFER_XOR_AROUND_PATCH = 0x8000000; // raw: key before and after the hook

constexpr std::int32_t TRANSFER_CHUNK_SIZE = 16384;

// A hook for the chunks of the next transfer: a raw copy passes every chunk
// to it; a stream passes them only when the transfer patches. A transfer
// with XFER_PATCH sets it to PatchHook. Empty after every transfer.
extern DataHookFn DataHook;

// Moves size bytes from source to destination as flags say. source and
// destination are file handles, or memory addresses where
// XFER_FROM_MEMORY / XFER_TO_MEMORY allow (XFER_FROM_MEMORY for raw copies
// only). Decompressing to memory, size is the room at destination: the
// stream never writes past it (bytes beyond it are dropped) and the
// transfer does not fail for them. On return size holds the bytes written
// to the destination, also after a failure. The patcher's state is set up
// and read through the patch module (StartPatching, PatchCompleted), the
// stream's through SetUpStream. Returns 1 for
// success; 0 when a read comes up short, a write takes fewer bytes than
// handed to it, the stream fails, or XFER_PATCH was given and no patch was
// completed. Discards the pending patch source. A failure keeps its reason
// in ArchiveReason (archive/failure.h): ARCHIVE_FAIL_READ or
// ARCHIVE_FAIL_WRITE with the offset from the start of the run (count the
// bytes the call took, limit those asked for), ARCHIVE_FAIL_DECOMPRESS or
// ARCHIVE_FAIL_COMPRESS when the stream failed (StreamReason says why), or
// ARCHIVE_FAIL_PATCH_INCOMPLETE; the first of them that happens.
int TransferData(void* source, void* destination, std::int32_t& size, TransferFlags flags);
