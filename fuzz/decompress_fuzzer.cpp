// DecompressStream over arbitrary bytes, once to a file and once to a small
// memory destination, against the plain reference stream
// (tests/codec/reference_stream.h): the file gets exactly the reference's
// bytes, with its result and its count. Checks too that the stream never
// writes past the room it has in memory, that the memory destination gets
// the first bytes of the file's, and that a stream declaring more than its
// code holds is stopped instead of decoding on over zero bits. All of it
// once with each decoder as the stream's: the tool's and the installer's
// small one.
#include "codec/lzhuf.h"
#include "codec/stream.h"
#include "fuzz/fuzz_files.h"
#include "tests/codec/reference_lzhuf.h"
#include "tests/codec/reference_stream.h"

#include <cstdlib>
#include <cstring>

namespace {

void CheckWith(StreamDecoderFn decoder, const std::uint8_t* data, std::size_t size)
{
    StreamDecoder = decoder;
    UseMemoryFiles();
    ResetLzhufModule();
    reference::ResetAll();
    refstream::Setup setup;
    setup.source.assign(data, data + size);
    const refstream::Outcome expected = refstream::Decompress(setup);

    HANDLE source = FuzzWriteAndOpen("in", data, size);
    HANDLE target = FuzzCreate("out");
    int toFile = DecompressStream(source, target);
    std::uint32_t fileBytes = StreamBytesWritten;
    CloseHandle(target);
    std::vector<std::uint8_t> written = FuzzReadBack("out");
    if (toFile != expected.result || fileBytes != expected.bytesWritten || written != expected.out)
        std::abort();
    if (written.size() != fileBytes || (toFile != 0 && toFile != 1))
        std::abort();
    // Decoding runs at most one damaged item (60 bytes) past what the code
    // bits of the input can describe: no item is shorter than 3 bits.
    if (fileBytes > size * 8 / 3 * 60 + 60)
        std::abort();

    const std::uint32_t room = 1 + (size > 0 ? data[size / 2] * 37u : 0u);
    std::vector<std::uint8_t> memory(room + 32, 0x5C);
    SetFilePointer(source, 0, nullptr, FILE_BEGIN);
    StreamSetup inMemory;
    inMemory.memoryDestination = memory.data();
    inMemory.memoryLimit = room;
    SetUpStream(inMemory);
    int toMemory = DecompressStream(source, nullptr);
    CloseHandle(source);
    if (toMemory != toFile || StreamSetupNow.memoryDestination != nullptr || StreamSetupNow.memoryLimit != 0)
        std::abort();
    std::uint32_t memoryBytes = StreamBytesWritten;
    if (memoryBytes > room || memoryBytes != (fileBytes < room ? fileBytes : room))
        std::abort();
    for (std::size_t i = room; i < memory.size(); ++i)
        if (memory[i] != 0x5C)
            std::abort();
    if (memoryBytes > 0 && std::memcmp(memory.data(), written.data(), memoryBytes) != 0)
        std::abort();
    StreamDecoder = LzhufDecode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckWith(LzhufDecode, data, size);
    CheckWith(LzhufDecodeSmall, data, size);
    return 0;
}
