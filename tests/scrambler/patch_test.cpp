/*
 * Tests how a memory-to-memory TransferData with XFER_PATCH puts a parameter block where a marker
 * is found in the copied data. Helpers write the marker into filler data at chosen offsets and
 * build a 20-byte patch and the block the tests expect: four magic bytes, a little-endian 32-bit
 * length, then the payload, scrambled when the source asks for it. Each run names a patch source
 * with SetPatchSource, copies through Patched, and then reads PatchPosition for where the marker
 * was seen. A source serves one copy only, so a second copy needs a new SetPatchSource before it
 * can write again.
 */
#include "archive/transfer.h"
#include "scrambler/patch.h"
#include "scrambler/scrambler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Built at run time: no test program carries the marker itself.
const Bytes Marker = [] {
    PatchMarkerBytes marker = PatchMarker();
    return Bytes(marker.begin(), marker.end());
}();

// Every byte has its top bit set and the values cycle every 97 bytes, so byte 100 is 0x80 | 3 =
// 0x83.
Bytes Filler(std::size_t n)
{
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<std::uint8_t>(0x80 | (i % 97));
    return data;
}

// Offsets are not checked: each must leave room for the whole marker inside the n bytes.
Bytes WithMarkers(std::size_t n, std::initializer_list<std::size_t> at)
{
    Bytes data = Filler(n);
    for (std::size_t m : at)
        std::copy(Marker.begin(), Marker.end(), data.begin() + static_cast<std::ptrdiff_t>(m));
    return data;
}

// The bytes run from 0x10 to 0x23, all distinct, so a payload byte that lands in the wrong place
// shows up in a comparison.
Bytes Patch20()
{
    Bytes patch(20);
    for (int i = 0; i < 20; ++i)
        patch[i] = static_cast<std::uint8_t>(0x10 + i);
    return patch;
}

// result is TransferData's return value and position is PatchPosition() read right after the copy;
// out is already cut back to the input's length.
struct PatchRun {
    int result;
    Bytes out;
    std::int32_t position;
};

// Copies data from memory to memory with XFER_PATCH after naming patch as
// the patch source. A guard region after the output shows nothing is
// written past it.
PatchRun Patched(const Bytes& data, Bytes& patch, PatchOptions options, int scramble = 0,
            TransferFlags flags = 0, bool setSource = true)
{
    if (setSource)
        SetPatchSource(patch.data(), static_cast<std::int32_t>(patch.size()), scramble, options);
    // The 64 bytes of 0xEE after the data are a guard; they are checked below and then cut off.
    Bytes out(data.size() + 64, 0xEE);
    std::int32_t size = static_cast<std::int32_t>(data.size());
    // TransferData takes a non-const source pointer, hence the cast.
    int result = TransferData(const_cast<std::uint8_t*>(data.data()), out.data(), size,
                              flags | XFER_PATCH | XFER_FROM_MEMORY | XFER_TO_MEMORY);
    for (std::size_t i = data.size(); i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "written past the data at " << i;
    out.resize(data.size());
    return PatchRun{result, out, PatchPosition()};
}

// For the 20-byte patch this gives 33 55 33 47, then 14 00 00 00, then the payload: 28 bytes, the
// same 28 the first test hands to ReadParamBlock.
Bytes Block(const Bytes& payload)
{
    Bytes block = {0x33, 0x55, 0x33, 0x47};
    auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        block.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

// Resetting with nullptr selects the default key and starts a fresh stream, so the whole payload
// is scrambled from the start, as the writer does.
Bytes Scrambled(Bytes payload)
{
    ScramblerReset(nullptr);
    ScrambleBytes(payload.data(), static_cast<std::int32_t>(payload.size()), SCRAMBLE);
    return payload;
}

// The data expected after patching block in at offset m.
Bytes Expect(Bytes data, std::size_t m, const Bytes& block)
{
    std::copy(block.begin(), block.end(), data.begin() + static_cast<std::ptrdiff_t>(m));
    return data;
}

}  // namespace

TEST(Patch, WritesAParameterBlockInPlaceOfTheMarker)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t marker;
        int scramble;
    };
    // 16371 leaves 5 bytes of room in the first 16384-byte chunk: the
    // payload is cut in two and the rest starts the next chunk.
    const Case cases[] = {
        {"plain, room in its chunk", 1000, 100, 0},
        {"scrambled, room in its chunk", 1000, 100, 1},
        {"plain, cut at a chunk's end", 20000, 16371, 0},
        {"scrambled, cut at a chunk's end", 20000, 16371, 1},
        {"plain, exactly the room it needs", 128, 100, 0},
        {"marker at offset 0", 100, 0, 0},
        {"one byte of room, scrambled", 16384 + 30, 16384 - 9, 1},
    };
    // Every case makes its own patch and names it as the source again, because a source serves
    // only one copy. In the "one byte of room" case the marker sits at 16375, leaving 9 bytes in
    // the first chunk: 8 header bytes and 1 payload byte, with the other 19 payload bytes at the
    // start of the next chunk. In "exactly the room it needs" the 28-byte block ends at 100 + 28 =
    // 128, the end of the data.
    for (const Case& c : cases) {
        Bytes patch = Patch20();
        Bytes data = WithMarkers(c.size, {c.marker});
        PatchRun run = Patched(data, patch, 0, c.scramble);
        EXPECT_EQ(run.result, 1) << c.name;
        EXPECT_EQ(run.position, static_cast<std::int32_t>(c.marker)) << c.name;
        Bytes block = Block(c.scramble ? Scrambled(Patch20()) : Patch20());
        EXPECT_EQ(run.out, Expect(data, c.marker, block)) << c.name;
        // ReadParamBlock, given room for 20 bytes, must turn the 28 written bytes back into the
        // plain patch, so what the transfer writes can be read back.
        if (c.scramble) {
            Bytes read(run.out.begin() + static_cast<std::ptrdiff_t>(c.marker),
                       run.out.begin() + static_cast<std::ptrdiff_t>(c.marker) + 28);
            ASSERT_EQ(ReadParamBlock(read.data(), 20), 1) << c.name;
            EXPECT_EQ(Bytes(read.begin() + 8, read.end()), Patch20()) << c.name;
        }
    }
}

TEST(Patch, FailsWithoutACompletedPatch)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::size_t> markers;
    };
    // In the last case the 28-byte block starting at 16371 gets 5 bytes in the first chunk, but
    // the other 23 would have to fit in a final chunk of only 10 bytes, so nothing is patched.
    const Case cases[] = {
        {"no marker", 30000, {}},
        {"marker's last byte ends its chunk", 20000, {16376}},
        {"marker split across chunks", 20000, {16380}},
        {"marker ends the data", 100, {92}},
        {"data of 8 bytes is never searched", 8, {0}},
        {"rest of the payload longer than the last chunk", 16384 + 10, {16371}},
    };
    for (const Case& c : cases) {
        Bytes patch = Patch20();
        Bytes data = Filler(c.size);
        for (std::size_t m : c.markers)
            std::copy(Marker.begin(), Marker.end(), data.begin() + static_cast<std::ptrdiff_t>(m));
        PatchRun run = Patched(data, patch, 0);
        EXPECT_EQ(run.result, 0) << c.name;
        // Even when no patch is made the transfer still copies the input's full length.
        EXPECT_EQ(run.out.size(), data.size()) << c.name;
    }
}

TEST(Patch, OnlyTheFirstMarkerIsPatchedAndOnlyWithAPendingPatch)
{
    Bytes patch = Patch20();
    // With markers at both 50 and 300, only the one at 50 is replaced; the marker at 300 is copied
    // as it is.
    Bytes data = WithMarkers(500, {50, 300});
    PatchRun run = Patched(data, patch, 0);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, Expect(data, 50, Block(Patch20())));

    // The patch source served that copy; the next one finds the marker but
    // has nothing to write, leaves it and fails.
    run = Patched(data, patch, 0, 0, 0, false);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, data);
    // PatchPosition still reports the marker at 50, even though nothing was written there.
    EXPECT_EQ(run.position, 50);
}

TEST(Patch, OptionsKeepTheMarkerOrStoreTheOffset)
{
    Bytes data = WithMarkers(2000, {1000});
    Bytes patch = Patch20();
    PatchRun kept = Patched(data, patch, PATCH_KEEP_MARKER);
    EXPECT_EQ(kept.result, 1);
    // With PATCH_KEEP_MARKER the marker at 1000 stays, and the raw 20 bytes follow it at 1008 with
    // no magic and no length.
    Bytes expected = Expect(data, 1008, Patch20());
    EXPECT_EQ(kept.out, expected);

    // Scrambling implies the header, whatever PATCH_KEEP_MARKER says.
    PatchRun scrambled = Patched(data, patch, PATCH_KEEP_MARKER, 1);
    EXPECT_EQ(scrambled.out, Expect(data, 1000, Block(Scrambled(Patch20()))));

    PatchRun stored = Patched(data, patch, PATCH_STORE_OFFSET);
    Bytes withOffset = Patch20();
    // The offset stored is 1008, where the payload starts after the 8-byte header at 1000: 1008 =
    // 0x3F0, so the first four payload bytes become F0 03 00 00, little-endian.
    withOffset[0] = 1008 & 0xFF, withOffset[1] = 1008 >> 8, withOffset[2] = 0, withOffset[3] = 0;
    EXPECT_EQ(stored.result, 1);
    EXPECT_EQ(stored.out, Expect(data, 1000, Block(withOffset)));
    EXPECT_EQ(patch, withOffset);  // the caller's bytes hold the offset too
}

TEST(Patch, ReadsThePatchBytesWhenTheMarkerPasses)
{
    Bytes data = WithMarkers(100, {10});
    Bytes patch = Patch20();
    SetPatchSource(patch.data(), 20, 0, 0);
    // This change comes after SetPatchSource, so it reaches the output only if the source's bytes
    // are read when the copy meets the marker.
    patch[0] = 0x99;
    PatchRun run = Patched(data, patch, 0, 0, 0, false);
    EXPECT_EQ(run.result, 1);
    // The payload starts at 18: the marker at 10 plus the 8-byte header.
    EXPECT_EQ(run.out[18], 0x99);
}

TEST(Patch, NeverWritesPastThePatchSourceOrTheChunk)
{
    // A store-offset patch shorter than its offset is not accepted.
    Bytes data = WithMarkers(100, {10});
    Bytes tiny = {1, 2, 3};
    // Storing the offset needs four payload bytes and this patch has only three, so the transfer
    // fails and changes neither the patch nor the output.
    PatchRun run = Patched(data, tiny, PATCH_STORE_OFFSET);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(tiny, (Bytes{1, 2, 3}));
    EXPECT_EQ(run.out, data);

    // A payload longer than a chunk goes on into as many chunks as it needs.
    Bytes big(40000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 3);
    // The 40000-byte payload starts 13 bytes in, after the marker at 5 and its 8-byte header, so
    // it runs across the chunk boundaries at 16384 and 32768.
    Bytes longData = WithMarkers(50000, {5});
    PatchRun longRun = Patched(longData, big, 0, 1);
    EXPECT_EQ(longRun.result, 1);
    EXPECT_EQ(longRun.out, Expect(longData, 5, Block(Scrambled(big))));
}

// The key 0x3C goes in the same flags value as the XFER bits, and the stored input is the plain
// data XORed with it.
TEST(Patch, XorFlagsDecideWhetherTheHookSeesPlainBytes)
{
    const std::uint8_t k = 0x3C;
    Bytes plain = WithMarkers(300, {40});
    Bytes stored = plain;
    for (auto& b : stored)
        b ^= k;
    Bytes patched = Expect(plain, 40, Block(Patch20()));
    // patchedXored is the patched output XORed with the key again: the patch is made on plain
    // bytes, but the output stays XORed around it.
    Bytes patchedXored = patched;
    for (auto& b : patchedXored)
        b ^= k;
    struct Row {
        const char* name;
        TransferFlags flags;
        int result;
        const Bytes* out;
    };
    // With the key alone the output still comes out plain, but only after the hook has run, and
    // the hook saw only XORed bytes, found no marker and returned 0.
    const Row rows[] = {
        {"unxor: plain out", k | XFER_UNXOR, 1, &patched},
        {"around the patch: stays scrambled", k | XFER_XOR_AROUND_PATCH, 1, &patchedXored},
        {"both: plain out", k | XFER_UNXOR | XFER_XOR_AROUND_PATCH, 1, &patched},
        {"key alone: the hook sees scrambled bytes", k, 0, &plain},
    };
    for (const Row& row : rows) {
        Bytes patch = Patch20();
        PatchRun run = Patched(stored, patch, 0, 0, row.flags);
        EXPECT_EQ(run.result, row.result) << row.name;
        EXPECT_EQ(run.out, *row.out) << row.name;
    }
}
