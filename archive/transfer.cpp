// The transfer engine: one run of bytes from a source to a destination,
// as a raw copy through one 16 KB chunk buffer or as a stream of the codec.
//
// A transfer starts the patcher (StartPatching) and, for a stream, sets up
// the stream (SetUpStream) from its flags and arguments: the patch hook on
// the stream's input and output when it patches, the key when it
// compresses, the caller's memory and its room when it decompresses into
// memory. It then judges the outcome: a stream that failed, a destination
// file that took fewer bytes than it was handed (the stream stops at the
// first such write, as the raw copy does), or a patch that was asked for
// and not completed fails the transfer, with its reason in ArchiveReason. It always ends by emptying
// the hook slot and discarding the patch source, so that nothing of one
// transfer reaches the next.
#include "archive/transfer.h"

#include "archive/module.h"
#include "base/bytes.h"
#include "base/leaves_out.h"

#include <cstring>

DataHookFn DataHook = nullptr;

namespace {

// What this build leaves out (base/leaves_out.h): a transfer asked for it
// fails.
constexpr TransferFlags LEFT_OUT = (BUILD_HAS_MEMORY_ENDS ? 0 : XFER_FROM_MEMORY | XFER_TO_MEMORY) |
                                   (BUILD_COMPRESSES ? 0 : XFER_COMPRESS);

std::uint8_t ChunkBuffer[TRANSFER_CHUNK_SIZE];

// The chunk's first count bytes XORed with the key: one procedure for the
// two places of a copy that may need it.
[[gnu::noinline]] void XorChunk(std::int32_t count, std::uint32_t key)
{
    XorBytes(ChunkBuffer, count, key);
}

// The raw copy: size is taken as an unsigned count; from a file, -1 copies
// until a read comes up short. The key goes on before the hook for
// XFER_UNXOR and XFER_XOR_AROUND_PATCH, and after it unless XFER_UNXOR, so
// the hook always sees the bytes that the caller means: plain when the
// source is scrambled and the copy either unscrambles it or puts the key
// back afterwards.
int CopyRaw(void* source, void* destination, std::int32_t& size, TransferFlags flags)
{
    auto remaining = static_cast<std::uint32_t>(size);
    std::uint32_t key = flags & XFER_KEY_MASK;
    auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(destination);
    size = 0;
    int result = 1;
    while (remaining != 0) {
        std::uint32_t chunk = remaining < TRANSFER_CHUNK_SIZE ? remaining : TRANSFER_CHUNK_SIZE;
        remaining -= chunk;
        if (BUILD_HAS_MEMORY_ENDS && (flags & XFER_FROM_MEMORY)) {
            std::memcpy(ChunkBuffer, from, chunk);
            from += chunk;
        } else {
            DWORD got = 0;
            if (!ReadFile(static_cast<HANDLE>(source), ChunkBuffer, chunk, &got, nullptr))
                got = 0;
            if (got != chunk) {
                result = FailArchive(ARCHIVE_FAIL_READ, size, got, chunk);
                break;
            }
        }
        auto count = static_cast<std::int32_t>(chunk);
        if (flags & (XFER_UNXOR | XFER_XOR_AROUND_PATCH))
            XorChunk(count, key);
        if (DataHook != nullptr && DataHook(ChunkBuffer, count) == 0)
            StopPatching();
        if (key != 0 && !(flags & XFER_UNXOR))
            XorChunk(count, key);
        if (BUILD_HAS_MEMORY_ENDS && (flags & XFER_TO_MEMORY)) {
            std::memcpy(to, ChunkBuffer, chunk);
            to += chunk;
            size += count;
        } else {
            DWORD put = 0;
            if (!WriteFile(static_cast<HANDLE>(destination), ChunkBuffer, chunk, &put, nullptr) &&
                put > chunk)
                put = 0;
            size += static_cast<std::int32_t>(put);
            if (put != chunk) {
                result = FailArchive(ARCHIVE_FAIL_WRITE, size, put, chunk);
                break;
            }
        }
    }
    return result;
}

}  // namespace

int TransferData(void* source, void* destination, std::int32_t& size, TransferFlags flags)
{
    bool patch = (flags & XFER_PATCH) != 0;
    StartPatching(patch);
    if (patch)
        DataHook = PatchHook;

    int result = 0;
    if (flags & LEFT_OUT) {
        result = 0;
    } else if (flags & (XFER_DECOMPRESS | XFER_COMPRESS)) {
        bool decompress = !BUILD_COMPRESSES || (flags & XFER_DECOMPRESS) != 0;
        // A full memory destination is a cut by design; a file that takes
        // fewer bytes than it is handed is a failure.
        bool toMemory = BUILD_HAS_MEMORY_ENDS && decompress && (flags & XFER_TO_MEMORY) != 0;
        StreamSetup setup;
        setup.dataHook = patch ? DataHook : nullptr;
        setup.hookOnInput = patch;
        setup.hookOnOutput = patch;
        if (toMemory) {
            setup.memoryDestination = static_cast<std::uint8_t*>(destination);
            setup.memoryLimit = size > 0 ? static_cast<std::uint32_t>(size) : 0;
        }
        if (!decompress)
            setup.xorKey = static_cast<std::uint8_t>(flags & XFER_KEY_MASK);
        SetUpStream(setup);
        if (decompress)
            result = DecompressStream(static_cast<HANDLE>(source), destination);
        else
            result = CompressStream(static_cast<HANDLE>(source), destination, size);
        size = static_cast<std::int32_t>(StreamBytesWritten);
        if (!result && StreamReason.kind == STREAM_FAIL_WRITE)
            FailArchive(ARCHIVE_FAIL_WRITE, StreamBytesWritten, 0, 0);
        else if (!result)
            FailArchive(decompress ? ARCHIVE_FAIL_DECOMPRESS : ARCHIVE_FAIL_COMPRESS,
                        StreamReason.offset, 0, 0);
        if (!toMemory && StreamBytesWritten != StreamBytesOffered) {
            if (result)
                FailArchive(ARCHIVE_FAIL_WRITE, StreamBytesWritten, 0, 0);
            result = 0;
        }
    } else {
        result = CopyRaw(source, destination, size, flags);
    }
    if (!PatchCompleted) {
        if (result)
            FailArchive(ARCHIVE_FAIL_PATCH_INCOMPLETE, PatchPosition(), 0, 0);
        result = 0;
    }
    DataHook = nullptr;
    DiscardPatchSource();
    return result;
}
