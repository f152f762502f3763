// The codec against the plain step-by-step reference: the same code stream
// (for the inputs said below), the same bytes when that stream is decoded,
// and the same bytes when the input itself is decoded as a (most likely
// damaged) code stream. Each run starts both from a fresh state, so that
// runs do not depend on each other. Both production decoders (the tool's and
// the installer's small one) decode every stream, and must agree also in
// the ring they leave behind: a short input coded after each decoded stream
// must code alike.
//
// The reference encoder is the slow part (a plain tree walk per byte), so
// it checks every input of up to SAMPLE_ALL bytes and a fixed sample of
// the longer ones, one in SAMPLE_EVERY, chosen by a hash of the bytes so
// that the same input is always checked or always not. The
// encoder's choices are made byte by byte from the ring, which short
// inputs reach as well as long ones; what only long inputs reach (the
// ring's wrap, long matches) the sample still meets on every sixteenth
// input, and every input still decodes back to itself and decodes as a
// code stream exactly as the reference decoder does. Only a fuzzing run
// samples (libFuzzer calls LLVMFuzzerInitialize, a replay does not): a
// replay of the saved corpus checks every input with the reference
// encoder.
#include "codec/lzhuf.h"
#include "tests/codec/reference_lzhuf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t SAMPLE_ALL = 512;
constexpr std::uint32_t SAMPLE_EVERY = 16;

bool SampleLongInputs = false;

bool Sampled(const std::uint8_t* data, std::size_t size)
{
    if (!SampleLongInputs || size <= SAMPLE_ALL)
        return true;
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash % SAMPLE_EVERY == 0;
}

using DecodeMemoryFn = std::uint32_t (*)(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t);
constexpr DecodeMemoryFn DECODERS[] = {LzhufDecodeMemory, LzhufDecodeSmallMemory};

// A production decoder's bytes for stream, cut at its declared size;
// memory beyond the room it is given must stay untouched.
std::vector<std::uint8_t> Decode(DecodeMemoryFn decode, const std::vector<std::uint8_t>& stream,
                                 std::uint32_t room)
{
    std::vector<std::uint8_t> out(room + 16, 0x5C);
    const std::uint32_t size = decode(stream.data(), static_cast<std::uint32_t>(stream.size()), out.data(), room);
    for (std::size_t i = room; i < out.size(); ++i)
        if (out[i] != 0x5C)
            std::abort();
    out.resize(std::min(size, room));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SampleLongInputs = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> input(data, data + size);

    ResetLzhufModule();
    reference::ResetAll();
    std::vector<std::uint8_t> code(size * 2 + 64);
    code.resize(LzhufEncodeMemory(input.data(), static_cast<std::uint32_t>(size), code.data(),
                                  static_cast<std::uint32_t>(code.size())));
    if (Sampled(data, size) && code != reference::Encode(input))
        std::abort();
    for (DecodeMemoryFn decode : DECODERS)
        if (Decode(decode, code, static_cast<std::uint32_t>(size)) != input)
            std::abort();

    // The input as a code stream: its first four bytes declare a size that
    // may be anything, so only sizes up to a bound are decoded, by both.
    constexpr std::uint32_t ROOM = 1 << 16;
    std::uint32_t declared = 0;
    if (size >= 4)
        std::memcpy(&declared, data, 4);
    if (declared > ROOM)
        return 0;
    reference::ResetAll();
    std::vector<std::uint8_t> expected;
    if (size >= 4) {
        expected = reference::Decode(input);
        expected.resize(std::min<std::size_t>(expected.size(), declared));
    }
    // What each decoder leaves in the ring, seen through the code of the
    // input's first bytes.
    const std::vector<std::uint8_t> probe(input.begin(), input.begin() + std::min<std::size_t>(size, 80));
    std::vector<std::uint8_t> probeCodes[2];
    for (int i = 0; i < 2; ++i) {
        ResetLzhufModule();
        if (Decode(DECODERS[i], input, ROOM) != expected)
            std::abort();
        probeCodes[i].resize(probe.size() * 3 + 16);
        probeCodes[i].resize(LzhufEncodeMemory(probe.data(), static_cast<std::uint32_t>(probe.size()),
                                               probeCodes[i].data(),
                                               static_cast<std::uint32_t>(probeCodes[i].size())));
    }
    if (probeCodes[0] != probeCodes[1])
        std::abort();
    return 0;
}
