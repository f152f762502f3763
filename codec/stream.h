// The framed block stream: the file side of compression. CompressStream
// reads a source file, runs the LZHUF encoder over it and writes the code
// stream cut into checksummed "RC" blocks; DecompressStream reads and checks
// RC blocks, decodes them and writes the plain bytes to a file or memory.
//
// RC block, little-endian: magic 0x4352 ("RC"), checksum (0x68A5 plus the
// payload bytes, modulo 65536), length of the whole block (6 + payload),
// payload. A stream is a 10-byte size block (the four size bytes of the code
// stream), data blocks of exactly 10240 bytes, and a shorter last block
// (only its header when the code bytes filled the block before it or there
// are none). Readers take the size block with a 10-byte read and every later
// block with a 10240-byte read.
//
// One stream at a time, not re-entrant. Hooks run inside the stream; a hook
// may call AbortStream but must not start another stream or archive
// operation.
//
// What a caller sets up for one stream (a memory destination and its room,
// a key on the input, a data hook and where it looks) is one record,
// StreamSetupNow, set by SetUpStream before the stream and emptied when the
// stream ends and by ResetStreamModule; nothing else of the stream is set
// from outside. The hook slots below are set for as long as a caller wants.
//
// The stream reads its source and writes its destination file through the
// platform's file calls (ReadFile, WriteFile) itself, rather than through
// callbacks of its caller: the installer's sources and destinations are
// always files or its own memory, and the installer program must stay
// small, with one indirect call per 16 KB block instead of a reader and a
// writer object per stream.
//
// The failure reason. A stream that fails returns 0 and keeps why in
// StreamReason, fixed module storage: the kind of failure and the offset
// where it happened, with the counts that the kind needs, set at the one
// place that detects it. It describes the first failure of the running or
// last stream and is emptied when the next stream starts. A write to the
// destination file that comes up short fails the stream at once
// (STREAM_FAIL_WRITE, unless it had failed before): no more input is read,
// the decoder stops and nothing more is written, so a cut destination is
// never followed by bytes from after the gap. A stream that returned 0
// always holds the reason it failed for. Offsets count the
// source bytes read since the stream started (the destination's bytes for
// a short write). Callers that show text take it from StreamFailureText and
// never work the reason out again from the input.
#pragma once

#include "platform/win32.h"

#include <cstdint>

constexpr std::uint16_t RC_MAGIC = 0x4352;
constexpr std::uint16_t CHECKSUM_SEED = 0x68A5;
constexpr std::int32_t BLOCK_HEADER_SIZE = 6;
constexpr std::int32_t SIZE_BLOCK_SIZE = 10;
constexpr std::int32_t BLOCK_SIZE = 10240;
constexpr std::int32_t YIELD_INTERVAL = 1024;

using ProgressHookFn = void (*)(std::int32_t bytes);
using YieldHookFn = void (*)();
using BlockReadHookFn = void (*)(std::int32_t bytes);

// Called after every block write with the bytes written.
extern ProgressHookFn ProgressHook;
// Called after every 1024 counted byte transfers (byte reads and writes
// that start no block read or write share one count), after every block
// check and before every block write.
extern YieldHookFn YieldHook;
// Called after every read with the bytes obtained.
extern BlockReadHookFn BlockReadHook;

// The decoder DecompressStream runs: LzhufDecode (in the installer program
// that is the small decoder). Tests point it at LzhufDecodeSmall to run the
// stream over both decoders in one program; ResetStreamModule sets it back.
// A build without initialised data (base/leaves_out.h) links one decoder
// and always runs LzhufDecode.
using StreamDecoderFn = void (*)();
extern StreamDecoderFn StreamDecoder;

// A data hook sees each chunk on its way to the destination, may rewrite
// its bytes in place (never its length) and returns nonzero to see later
// chunks, 0 when it is done.
using DataHookFn = int (*)(std::uint8_t* chunk, std::int32_t count);

// What a caller sets up for one stream. Every field empty: output to the
// destination file, no key, no hook.
struct StreamSetup {
    // When set, output goes to this address (which advances as the stream
    // writes) instead of to the destination file.
    std::uint8_t* memoryDestination = nullptr;
    // The room at memoryDestination: at most this many bytes are written
    // there; bytes beyond it are dropped like those of a short write (they
    // are not counted in StreamBytesWritten) and do not by themselves fail
    // the stream, which decodes on to its end. A memory destination is thus
    // never written past its end; without room it takes nothing.
    std::uint32_t memoryLimit = 0;
    // When not 0, every chunk read is XORed with this key before anything
    // else sees it. A build that never compresses (base/leaves_out.h), whose
    // transfers give no stream a key, reads no key.
    std::uint8_t xorKey = 0;
    // Called with each chunk read (hookOnInput) and each block on its way
    // out (hookOnOutput); a switch turns off for the rest of the stream when
    // the hook returns 0. CompressStream turns hookOnOutput off at its start
    // and DecompressStream hookOnInput, so the hook only sees plain data.
    DataHookFn dataHook = nullptr;
    bool hookOnInput = false;
    bool hookOnOutput = false;
};

// The setup of the next stream, then of the running one (its destination
// advances and its switches turn off as said above); empty after a stream.
extern StreamSetup StreamSetupNow;

// Sets up the next stream. Call it before CompressStream or
// DecompressStream; without it a stream runs with the empty setup.
void SetUpStream(const StreamSetup& setup);

// Brings the stream module back to its first state: the empty setup, no
// hooks (ProgressHook, YieldHook, BlockReadHook), no failure reason,
// zero counts and LzhufDecode as StreamDecoder.
void ResetStreamModule();
// Bytes that reached the destination in the running or last stream: the
// framed stream's length when compressing, the decoded bytes when
// decompressing. Kept until the next stream starts.
extern std::uint32_t StreamBytesWritten;
// Bytes handed to the destination in the running or last stream; more than
// StreamBytesWritten exactly when a write came up short (or the memory
// destination was full).
extern std::uint32_t StreamBytesOffered;

// What went wrong, one value per place that detects a failure.
enum StreamFailureKind : std::int32_t {
    STREAM_FAIL_NONE = 0,
    // Decompressing: a read brought no bytes where a block was due.
    STREAM_FAIL_ENDED,
    // Decompressing: the read failed (the source could not be read).
    STREAM_FAIL_READ,
    // Decompressing: a read brought fewer than the 6 header bytes (got), or
    // fewer than the block's length (got of length).
    STREAM_FAIL_CUT_SHORT,
    // Decompressing: the block does not start with "RC".
    STREAM_FAIL_BAD_MAGIC,
    // Decompressing: the length field (length) is below 6 or larger than a
    // whole read.
    STREAM_FAIL_BAD_LENGTH,
    // Decompressing: the payload's sum differs from the checksum field.
    STREAM_FAIL_CHECKSUM,
    // Decompressing: the code ran out before the declared size (length);
    // offset is the end of the last block.
    STREAM_FAIL_CODE_ENDS,
    // AbortStream was called from a hook; offset is the source bytes read
    // until then.
    STREAM_FAIL_ABORTED,
    // A write to the destination file took got of the length bytes handed
    // to it; offset is where in the destination it came up short.
    STREAM_FAIL_WRITE,
};

struct StreamFailure {
    StreamFailureKind kind;
    std::uint32_t offset;  // where the block, the end or the write was
    std::uint32_t got;     // bytes a read or write brought, as the kind says
    std::uint32_t length;  // a length field, a declared size or a write's size
};

// The reason of the running or last stream; kind STREAM_FAIL_NONE when
// nothing failed. Emptied when a stream starts.
extern StreamFailure StreamReason;

// Writes reason in words into text (room bytes, cut to fit, NUL-terminated
// when room > 0), for example "the block at offset 10 fails its checksum";
// every kind has its own words, and the first block of a decompression is
// called the size block. Returns the number of characters written.
std::int32_t StreamFailureText(const StreamFailure& reason, char* text, std::int32_t room);

// Compresses size bytes of source into a framed block stream at
// destination (a file handle, unless the setup names a memory destination).
// size is written into the stream before any source byte is read; a source that
// ends early or fails to read simply ends the input. Returns 1, or 0 when
// the stream was aborted (STREAM_FAIL_ABORTED) or a write came up short
// (STREAM_FAIL_WRITE: the first short write stops the stream; nothing is
// written after it).
int CompressStream(HANDLE source, void* destination, std::int32_t size);

// Decompresses the framed block stream that starts at source's current
// position into destination (a file handle, unless the setup names a memory
// destination). Returns 1, or 0 when a block failed its check (bad magic, length
// below 6 or beyond the bytes read, checksum, a read that brings fewer than
// 6 bytes), when the code bits ran out before the declared size (the decoder
// asked for more than two bytes past the last block), when the stream
// was aborted, or when a write to the destination file came up short;
// StreamReason says which. Unless a write came up short, the bytes decoded
// until then, those of the item being decoded included, are still written;
// after a short write nothing more is decoded or written. After the size
// block, a block shorter than 10240 bytes is the last one; bytes after it
// are never read into the output and never fail the stream.
int DecompressStream(HANDLE source, void* destination);

// Called while a stream runs (from one of its hooks): stops it and makes it
// fail. A decoder stops after its current item; an encoder sees the end of
// its input and codes the look-ahead it holds; either stream then writes
// what it holds and returns 0.
void AbortStream();
