/*
 * Tests the byte scrambler: ScramblerReset loads a key, with nullptr meaning the default one, and
 * ScrambleBytes then scrambles or unscrambles successive calls as one continuous stream.
 * ReadParamBlock checks a parameter block's magic and length against the room given and
 * unscrambles its payload in place. Vectors loaded from a text file check both directions against
 * a separate implementation. Other tests pin down how keys are loaded, that cutting a stream into
 * pieces changes nothing, that zero and negative lengths are ignored, and which blocks are
 * refused.
 */
#include "scrambler/scrambler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// "." stands for an empty byte string. Digits are read in pairs, so a trailing odd digit is
// dropped, and std::stoi throws on a pair that is not hex.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    if (hex == ".")
        return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Each call resets with its key, so every result starts from a fresh stream and does not depend on
// calls made before it.
Bytes Scrambled(const char* key, Bytes data, int direction = SCRAMBLE)
{
    ScramblerReset(key);
    ScrambleBytes(data.data(), static_cast<std::int32_t>(data.size()), direction);
    return data;
}

// The values are i * 31 + 7 taken mod 256: 7, 38, 69 and so on.
Bytes Counting(std::size_t n)
{
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return data;
}

// When defaultKey is true, key is ignored and nullptr is passed to ScramblerReset.
struct Vector {
    bool defaultKey;
    std::string key;
    Bytes plain;
    Bytes scrambled;
};

// Vectors made by an independent implementation (tests/vectors/pc1_ref.py).
std::vector<Vector> LoadVectors()
{
    // If the file cannot be opened the loop reads nothing, and the count check in the test then
    // fails.
    std::ifstream in(SAVERPACK_SOURCE_DIR "/tests/vectors/pc1.txt");
    std::vector<Vector> vectors;
    std::string keyHex, plainHex, scrambledHex;
    // Each vector is three whitespace-separated tokens: the key ("-" for the default key, "empty"
    // for an empty one, otherwise hex), the plain bytes and the scrambled bytes.
    while (in >> keyHex >> plainHex >> scrambledHex) {
        Vector v{keyHex == "-", "", FromHex(plainHex), FromHex(scrambledHex)};
        if (!v.defaultKey && keyHex != "empty") {
            Bytes key = FromHex(keyHex);
            v.key.assign(key.begin(), key.end());
        }
        vectors.push_back(v);
    }
    return vectors;
}

}  // namespace

TEST(Scrambler, MatchesIndependentVectorsBothWays)
{
    std::vector<Vector> vectors = LoadVectors();
    // Checking the exact count catches a vector file that is missing or was cut short.
    ASSERT_EQ(vectors.size(), 90u);
    for (const Vector& v : vectors) {
        // An empty key still gives a non-null "" from c_str(), which the next test shows is not
        // the default key.
        const char* key = v.defaultKey ? nullptr : v.key.c_str();
        EXPECT_EQ(Scrambled(key, v.plain), v.scrambled) << "key " << v.key;
        EXPECT_EQ(Scrambled(key, v.scrambled, UNSCRAMBLE), v.plain) << "key " << v.key;
    }
}

TEST(Scrambler, KeysAreLoadedAsDescribed)
{
    Bytes data = Counting(64);
    // No key is the default key; an empty key is ten zero bytes.
    EXPECT_EQ(Scrambled(nullptr, data), Scrambled("MoonPike", data));
    EXPECT_NE(Scrambled(nullptr, data), Scrambled("", data));
    // Both strings end at their first zero byte, so both load as the empty key.
    EXPECT_EQ(Scrambled("", data), Scrambled("\0\0\0", data));
    // Only the first ten characters count.
    EXPECT_EQ(Scrambled("0123456789A", data), Scrambled("0123456789B", data));
    EXPECT_NE(Scrambled("012345678A", data), Scrambled("012345678B", data));
}

TEST(Scrambler, AStreamCutIntoPiecesGivesTheSameBytes)
{
    Bytes data = Counting(1000);
    Bytes whole = Scrambled("KNOT", data);
    // The last piece is trimmed by std::min; with pieces of 999 the second call scrambles a single
    // byte.
    for (std::int32_t piece : {1, 3, 40, 999}) {
        Bytes cut = data;
        ScramblerReset("KNOT");
        for (std::int32_t at = 0; at < 1000; at += piece)
            ScrambleBytes(cut.data() + at, std::min(piece, 1000 - at), SCRAMBLE);
        EXPECT_EQ(cut, whole) << "pieces of " << piece;
    }
}

TEST(Scrambler, ZeroAndNegativeLengthsChangeNothing)
{
    Bytes data = Counting(16);
    ScramblerReset("KNOT");
    ScrambleBytes(data.data(), 0, SCRAMBLE);
    // A negative length is treated like zero: the stream does not advance, so the 16 bytes after
    // it match a fresh stream.
    ScrambleBytes(data.data(), -5, SCRAMBLE);
    EXPECT_EQ(data, Counting(16));
    ScrambleBytes(data.data(), 16, SCRAMBLE);
    EXPECT_EQ(data, Scrambled("KNOT", Counting(16)));
}

TEST(Scrambler, UnscrambleThenScrambleRestoresTheInput)
{
    // The archive reader relies on this to put back the bytes it tried.
    Bytes original = Counting(120);
    Bytes plain = Scrambled("KNOT", original, UNSCRAMBLE);
    EXPECT_EQ(Scrambled("KNOT", plain, SCRAMBLE), original);
}

TEST(ParamBlock, AcceptsOnlyMagicAndLengthsFrom1To2047WithinTheRoom)
{
    struct Case {
        const char* what;
        std::uint8_t magic[4];
        std::int32_t length;
        std::int32_t room;
        int accepted;
    };
    const Case cases[] = {
        {"length 1", {0x33, 0x55, 0x33, 0x47}, 1, 2100, 1},
        {"length 2047", {0x33, 0x55, 0x33, 0x47}, 2047, 2100, 1},
        {"length 872", {0x33, 0x55, 0x33, 0x47}, 872, 2100, 1},
        {"length 0", {0x33, 0x55, 0x33, 0x47}, 0, 2100, 0},
        {"length 2048", {0x33, 0x55, 0x33, 0x47}, 2048, 2100, 0},
        {"negative length", {0x33, 0x55, 0x33, 0x47}, -1, 2100, 0},
        {"most negative length", {0x33, 0x55, 0x33, 0x47}, INT32_MIN, 2100, 0},
        {"magic in the other byte order", {0x47, 0x33, 0x55, 0x33}, 20, 2100, 0},
        {"one magic byte off", {0x33, 0x55, 0x33, 0x48}, 20, 2100, 0},
        // A length that fills the room exactly is read; one byte more
        // would be written past the block and is refused.
        {"length 872 in a room of 872", {0x33, 0x55, 0x33, 0x47}, 872, 872, 1},
        {"length 873 in a room of 872", {0x33, 0x55, 0x33, 0x47}, 873, 872, 0},
        {"length 2047 in a room of 872", {0x33, 0x55, 0x33, 0x47}, 2047, 872, 0},
        {"length 1 in no room", {0x33, 0x55, 0x33, 0x47}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // One byte in front of the block: it may start at any offset.
        Bytes storage(1 + 8 + 2100, 0xA5);
        std::uint8_t* block = storage.data() + 1;
        std::memcpy(block, c.magic, 4);
        // Negative lengths are stored as their two's-complement bytes; -1 becomes FF FF FF FF.
        auto length = static_cast<std::uint32_t>(c.length);
        for (int i = 0; i < 4; ++i)
            block[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        Bytes payload = Counting(2100);
        // The payload is scrambled with the default key; the next test shows that ReadParamBlock
        // resets to that key on its own.
        Bytes scrambled = Scrambled(nullptr, payload);
        std::memcpy(block + 8, scrambled.data(), scrambled.size());
        Bytes before = storage;

        // room is the most payload bytes the reader may unscramble; a length above it is refused
        // before any byte changes.
        EXPECT_EQ(ReadParamBlock(block, c.room), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(std::equal(block + 8, block + 8 + c.length, payload.begin())) << c.what;
            // Bytes after the payload and the header stay as they were.
            EXPECT_TRUE(std::equal(block + 8 + c.length, block + 8 + 2100,
                                   before.begin() + 9 + c.length))
                << c.what;
            // The first 9 bytes, the guard byte and the 8-byte header, are left as they were.
            EXPECT_TRUE(std::equal(storage.begin(), storage.begin() + 9, before.begin())) << c.what;
        } else {
            EXPECT_EQ(storage, before) << c.what;
        }
    }
}

TEST(ParamBlock, ReadsWithAFreshResetWhateverCameBefore)
{
    Bytes block = {0x33, 0x55, 0x33, 0x47, 3, 0, 0, 0};
    Bytes payload = Scrambled(nullptr, {'a', 'b', 'c'});
    block.insert(block.end(), payload.begin(), payload.end());
    ScramblerReset("something else");
    Bytes junk = Counting(5);
    ScrambleBytes(junk.data(), 5, SCRAMBLE);
    // Room 3 equals the length 3, which fits exactly. The reset to another key and the 5 bytes
    // scrambled just before must not affect the result.
    ASSERT_EQ(ReadParamBlock(block.data(), 3), 1);
    EXPECT_EQ(Bytes(block.begin() + 8, block.end()), (Bytes{'a', 'b', 'c'}));
}
