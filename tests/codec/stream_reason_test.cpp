// The stream's failure reason: each kind kept where it is detected, with
// its offset; the first failure kept when more follow; emptied by the next
// stream; and the words of every kind.
#include "codec/lzhuf.h"
#include "codec/stream.h"
#include "hostwin/core/syscalls.h"
#include "platform/win32.h"
#include "tests/codec/codec_helpers.h"
#include "tests/support/disk_full.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A size block declaring 1 MiB, then an empty last block.
const Bytes CODE_ENDS_EARLY = {0x52, 0x43, 0xB5, 0x68, 0x0A, 0x00, 0x00, 0x00, 0x10, 0x00,
                               0x52, 0x43, 0xA5, 0x68, 0x06, 0x00};

Bytes Noise(std::size_t n)
{
    Bytes bytes(n);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

int AbortsSeen = 0;

void AbortAtOnce()
{
    ++AbortsSeen;
    AbortStream();
}

ssize_t FailingRead(int, void*, size_t)
{
    errno = EIO;
    return -1;
}

// Every case runs once with each decoder (DECODERS) as the stream's.
class StreamReasonTest : public ::testing::TestWithParam<codectest::Decoder> {
protected:
    void SetUp() override
    {
        ResetLzhufModule();
        StreamDecoder = GetParam().run;
    }
    void TearDown() override
    {
        StreamDecoder = LzhufDecode;
        ResetHostSyscalls();
        YieldHook = nullptr;
        BlockReadHook = nullptr;
    }

    HANDLE OpenSource(const Bytes& data)
    {
        WriteFileText(dir / "in", std::string(data.begin(), data.end()));
        return CreateFileA((dir / "in").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    HANDLE CreateTarget()
    {
        return CreateFileA((dir / "out").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    int Decompress(const Bytes& stream)
    {
        HANDLE in = OpenSource(stream);
        HANDLE out = CreateTarget();
        int result = DecompressStream(in, out);
        CloseHandle(in);
        CloseHandle(out);
        return result;
    }

    int Compress(const Bytes& plain, Bytes* stream)
    {
        HANDLE in = OpenSource(plain);
        HANDLE out = CreateTarget();
        int result = CompressStream(in, out, static_cast<std::int32_t>(plain.size()));
        CloseHandle(in);
        CloseHandle(out);
        if (stream != nullptr) {
            std::string text = ReadFileText(dir / "out");
            *stream = Bytes(text.begin(), text.end());
        }
        return result;
    }

    static std::string Text(const StreamFailure& reason)
    {
        char text[200];
        StreamFailureText(reason, text, sizeof text);
        return text;
    }

    ScratchDir dir;
};

INSTANTIATE_TEST_SUITE_P(Decoders, StreamReasonTest, ::testing::ValuesIn(codectest::DECODERS),
                         codectest::DecoderTag);

TEST_P(StreamReasonTest, EachDamageKeepsItsKindAndOffset)
{
    Bytes good;
    ASSERT_EQ(Compress(Noise(30000), &good), 1);
    ASSERT_GT(good.size(), 10u + 10240u + 100u);
    auto with = [&](std::size_t at, std::uint8_t value, std::uint8_t next) {
        Bytes s = good;
        s[at] = value;
        s[at + 1] = next;
        return s;
    };
    struct Case {
        const char* name;
        Bytes stream;
        StreamFailureKind kind;
        std::uint32_t offset, got, length;
    };
    const Case cases[] = {
        {"empty", {}, STREAM_FAIL_ENDED, 0, 0, 0},
        {"ends after a block", Bytes(good.begin(), good.begin() + 10250), STREAM_FAIL_ENDED, 10250,
         0, 0},
        {"size block cut", Bytes(good.begin(), good.begin() + 5), STREAM_FAIL_CUT_SHORT, 0, 5, 0},
        {"block cut", Bytes(good.begin(), good.begin() + 10300), STREAM_FAIL_CUT_SHORT, 10250, 50,
         10240},
        {"no mark", with(10, 'X', 'Y'), STREAM_FAIL_BAD_MAGIC, 10, 10240, 10240},
        {"length 5", with(14, 5, 0), STREAM_FAIL_BAD_LENGTH, 10, 10240, 5},
        {"checksum", with(100, static_cast<std::uint8_t>(good[100] ^ 0x40), good[101]), STREAM_FAIL_CHECKSUM,
         10, 10240, 10240},
        {"code ends", CODE_ENDS_EARLY, STREAM_FAIL_CODE_ENDS, 16, 0, 1u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decompress(c.stream), 0);
        EXPECT_EQ(StreamReason.kind, c.kind);
        EXPECT_EQ(StreamReason.offset, c.offset);
        EXPECT_EQ(StreamReason.got, c.got);
        EXPECT_EQ(StreamReason.length, c.length);
    }
    // The next stream starts with no reason.
    EXPECT_EQ(Decompress(good), 1);
    EXPECT_EQ(StreamReason.kind, STREAM_FAIL_NONE);
}

TEST_P(StreamReasonTest, AFailedReadIsAReadFailure)
{
    Bytes good;
    ASSERT_EQ(Compress(Noise(100), &good), 1);
    HostSys.read = FailingRead;
    EXPECT_EQ(Decompress(good), 0);
    EXPECT_EQ(StreamReason.kind, STREAM_FAIL_READ);
    EXPECT_EQ(StreamReason.offset, 0u);
}

TEST_P(StreamReasonTest, AnAbortFromAHookIsKeptUnlessTheStreamFailedBefore)
{
    Bytes good;
    ASSERT_EQ(Compress(Noise(30000), &good), 1);
    AbortsSeen = 0;
    YieldHook = AbortAtOnce;
    EXPECT_EQ(Decompress(good), 0);
    EXPECT_EQ(StreamReason.kind, STREAM_FAIL_ABORTED);
    EXPECT_EQ(Compress(Noise(30000), nullptr), 0);
    EXPECT_EQ(StreamReason.kind, STREAM_FAIL_ABORTED);

    // The yield hook after a block check aborts too, but the block's
    // checksum failed first: that is the cause.
    Bytes damaged = good;
    damaged[3] ^= 1;
    AbortsSeen = 0;
    EXPECT_EQ(Decompress(damaged), 0);
    EXPECT_GT(AbortsSeen, 0);
    EXPECT_EQ(StreamReason.kind, STREAM_FAIL_CHECKSUM);
    EXPECT_EQ(StreamReason.offset, 0u);
}

// Reads and block writes of the running stream, and the reads made by
// the time of the last block write.
int ReadsSeen = 0;
int WritesSeen = 0;
int ReadsAtLastWrite = -1;

TEST_P(StreamReasonTest, AShortWriteFailsTheStreamAndStopsIt)
{
    Bytes good;
    ASSERT_EQ(Compress(Noise(30000), &good), 1);
    ReadsSeen = WritesSeen = 0;
    ReadsAtLastWrite = -1;
    BlockReadHook = [](std::int32_t) { ++ReadsSeen; };
    ProgressHook = [](std::int32_t) {
        ++WritesSeen;
        ReadsAtLastWrite = ReadsSeen;
    };
    FillDiskAfter(10000);
    EXPECT_EQ(Decompress(good), 0);
    EXPECT_EQ(StreamReason.kind, STREAM_FAIL_WRITE);
    EXPECT_EQ(StreamReason.offset, 10000u);
    EXPECT_EQ(StreamReason.got, 10000u);
    EXPECT_EQ(StreamReason.length, 10240u);
    // Nothing was read, decoded or written after it: one block write (the
    // short one), no read after it, and the destination holds its bytes.
    EXPECT_EQ(WritesSeen, 1);
    EXPECT_EQ(ReadsSeen, ReadsAtLastWrite);
    EXPECT_EQ(StreamBytesWritten, 10000u);
    EXPECT_EQ(StreamBytesOffered, 10240u);

    // Compressing stops the same way: the size block goes out, the first
    // data block comes up short, and no later block is written.
    ReadsSeen = WritesSeen = 0;
    ReadsAtLastWrite = -1;
    Bytes plain = Noise(60000);
    FillDiskAfter(10 + 5000);
    HANDLE in = OpenSource(plain);
    HANDLE out = CreateTarget();
    EXPECT_EQ(CompressStream(in, out, static_cast<std::int32_t>(plain.size())), 0);
    CloseHandle(in);
    CloseHandle(out);
    EXPECT_EQ(StreamReason.kind, STREAM_FAIL_WRITE);
    EXPECT_EQ(StreamReason.offset, 10u + 5000);
    EXPECT_EQ(WritesSeen, 2);
    EXPECT_EQ(ReadsSeen, ReadsAtLastWrite);
    EXPECT_EQ(StreamBytesWritten, 10u + 5000);

    // The first failure is the cause: a stream cut after a write failed
    // keeps the write as its reason.
    BlockReadHook = nullptr;
    ProgressHook = nullptr;
    Bytes cut(good.begin(), good.begin() + 10 + 2 * 10240 + 100);
    FillDiskAfter(0);
    EXPECT_EQ(Decompress(cut), 0);
    EXPECT_GT(StreamBytesOffered, StreamBytesWritten);
    EXPECT_EQ(StreamReason.kind, STREAM_FAIL_WRITE);
    EXPECT_EQ(StreamReason.offset, 0u);
}

TEST_P(StreamReasonTest, EveryKindHasItsWords)
{
    struct Case {
        StreamFailure reason;
        const char* words;
    };
    const Case cases[] = {
        {{STREAM_FAIL_NONE, 0, 0, 0}, "no failure"},
        {{STREAM_FAIL_ENDED, 10250, 0, 0}, "the stream ends at offset 10250 before its last block"},
        {{STREAM_FAIL_READ, 10, 0, 0}, "the stream could not be read at offset 10"},
        {{STREAM_FAIL_CUT_SHORT, 0, 4, 0}, "the size block at offset 0 is cut short (4 bytes)"},
        {{STREAM_FAIL_CUT_SHORT, 10, 77, 10240},
         "the block at offset 10 is cut short (77 of 10240 bytes)"},
        {{STREAM_FAIL_BAD_MAGIC, 0, 12, 0}, "no block at offset 0 (no \"RC\" mark)"},
        {{STREAM_FAIL_BAD_LENGTH, 10, 10240, 3}, "the block at offset 10 has a bad length (3)"},
        {{STREAM_FAIL_CHECKSUM, 0, 10, 10}, "the size block at offset 0 fails its checksum"},
        {{STREAM_FAIL_CODE_ENDS, 16, 0, 1048576},
         "the code ends at offset 16 before the declared length (1048576 bytes)"},
        {{STREAM_FAIL_ABORTED, 10250, 0, 0},
         "the stream was stopped from a hook after 10250 bytes of input"},
        {{STREAM_FAIL_WRITE, 10000, 10000, 10240},
         "a write came up short at offset 10000 of the destination (10000 of 10240 bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.reason), c.words);

    // Cut to the room, and always terminated.
    char small[8];
    EXPECT_EQ(StreamFailureText({STREAM_FAIL_CHECKSUM, 10, 0, 0}, small, sizeof small), 7);
    EXPECT_STREQ(small, "the blo");
    EXPECT_EQ(StreamFailureText({STREAM_FAIL_CHECKSUM, 10, 0, 0}, small, 0), 0);
}

}  // namespace
