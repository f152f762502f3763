// The archive module's failure reason: every kind kept by the operation
// that detects it, with its offset and counts; a latched refusal keeping
// the reason that set the latch; the reset emptying it; the words of every
// kind.
#include "codec/stream.h"
#include "tests/archive/archive_fixture.h"
#include "tests/support/disk_full.h"

#include <cerrno>
#include <string>

namespace {

using glue_reference::MakeRecord;
using glue_reference::WithDirectory;

// Adds three things to the archive fixture: turning a reason into its words, the sample input
// archive, and an output archive handle for the writer cases.
class ReasonTest : public ArchiveTest {
protected:
    static std::string Words(const ArchiveFailure& reason)
    {
        // 240 bytes hold every text these tests expect. A longer text would come back cut short,
        // as the 12-byte case at the end shows.
        char text[240];
        ArchiveFailureText(reason, text, sizeof text);
        return text;
    }

    // An input archive with a stored entry A (100 bytes at 0), a
    // compressed entry Z whose data is no stream, and an entry P whose
    // data lies past the end of the file.
    void OpenSample()
    {
        // The file is 100 data bytes plus 3 records of 40 bytes, 220 in all. That is why P (50
        // bytes at 200) reports limit 220. ASSERT_NE inside a helper returns only from the helper,
        // so the test goes on.
        ASSERT_NE(OpenBytes(WithDirectory(Pattern(100, 1),
                                          {MakeRecord("A", 0, 0, 0, 100, 100),
                                           MakeRecord("Z", 1, 0, 0, 100, 500),
                                           MakeRecord("P", 0, 0, 200, 50, 50)})),
                  INVALID_HANDLE_VALUE);
    }

    void CreateOutput()
    {
        // Kept in the fixture so the directory-full case can later close it while the disk is
        // filling.
        output = CreateOutputArchive(Path("out.glue").c_str());
        ASSERT_NE(output, INVALID_HANDLE_VALUE);
    }

    HANDLE output = INVALID_HANDLE_VALUE;
};

// Installed as HostSys.read. Every read fails with EIO, so the open reports a read failure rather
// than a missing directory.
ssize_t FailingRead(int, void*, size_t)
{
    errno = EIO;
    return -1;
}

// Installed as OverwriteQuery. Answering 0 refuses to replace a file that exists, which yields
// ARCHIVE_FAIL_DECLINED.
int Decline(const char*)
{
    return 0;
}

TEST_F(ReasonTest, OpeningKeepsWhyTheInputDidNotOpen)
{
    // Nothing is open yet, so this failure comes from opening the path itself.
    EXPECT_EQ(OpenInputArchive(Path("missing").c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_OPEN);

    EXPECT_EQ(OpenBytes(Pattern(200, 3)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_NO_DIRECTORY);
    EXPECT_EQ(ArchiveReason.offset, 0);  // 5 slots of 40 bytes searched from the start

    Write("any.glue", Pattern(1010, 3));
    // The read hook is restored right after the call, before any expectation, so later fixture
    // file work reads normally.
    HostSys.read = FailingRead;
    EXPECT_EQ(OpenInputArchive(Path("any.glue").c_str()), INVALID_HANDLE_VALUE);
    ResetHostSyscalls();
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_READ);
    // The expected offset is 10: 25 records of 40 bytes before the end of the 1010-byte file.
    EXPECT_EQ(ArchiveReason.offset, 1010 - 25 * 40);
}

TEST_F(ReasonTest, EachReaderFailureKeepsItsKind)
{
    std::uint8_t buffer[600];
    // Before OpenSample no input is open, so extraction fails before any name lookup.
    EXPECT_EQ(ExtractEntry("A", Path("a").c_str()), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_INPUT_CLOSED);

    OpenSample();
    // Each case runs one reader call and names the kind, offset, count and limit it must leave.
    // Zero stands where that kind records nothing.
    struct Case {
        const char* name;
        int (*run)(ReasonTest& test, std::uint8_t* buffer);
        ArchiveFailureKind kind;
        std::int64_t offset, count, limit;
    };
    const Case cases[] = {
        {"name not found",
         [](ReasonTest& t, std::uint8_t*) { return ExtractEntry("NOPE", t.Path("x").c_str()); },
         ARCHIVE_FAIL_NOT_FOUND, 0, 0, 0},
        {"no destination", [](ReasonTest&, std::uint8_t*) { return ExtractEntry("A", nullptr); },
         ARCHIVE_FAIL_NO_DESTINATION, 0, 0, 0},
        {"target not created",
         [](ReasonTest& t, std::uint8_t*) { return ExtractEntry("A", t.Path("no/such/dir").c_str()); },
         ARCHIVE_FAIL_CREATE, 0, 0, 0},
        {"replacing declined",
         [](ReasonTest& t, std::uint8_t*) {
             // The 3-byte file makes the target exist, so the overwrite query is asked and
             // declines.
             t.Write("kept", Pattern(3, 1));
             OverwriteQuery = Decline;
             return ExtractEntry("A", t.Path("kept").c_str());
         },
         ARCHIVE_FAIL_DECLINED, 0, 0, 0},
        {"data past the end",
         [](ReasonTest& t, std::uint8_t*) { return ExtractEntry("P", t.Path("p").c_str()); },
         ARCHIVE_FAIL_OUT_OF_RANGE, 200, 50, 220},
        {"negative room",
         [](ReasonTest&, std::uint8_t* b) { return ExtractEntryToMemory("A", b, -1); },
         ARCHIVE_FAIL_BAD_ARGUMENT, 0, -1, 0},
        {"not a stream",
         [](ReasonTest&, std::uint8_t* b) { return ExtractEntryToMemory("Z", b, 600); },
         ARCHIVE_FAIL_DECOMPRESS, 0, 0, 0},
        {"inline entry not found",
         [](ReasonTest&, std::uint8_t* b) { return ReadInlineEntry("A", b, nullptr); },
         ARCHIVE_FAIL_NOT_FOUND, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case, so every field checked comes from that case's own failure. A
        // call that failed without setting a reason would show ARCHIVE_FAIL_NONE.
        ArchiveReason = ArchiveFailure{};
        EXPECT_EQ(c.run(*this, buffer), 0);
        EXPECT_EQ(ArchiveReason.kind, c.kind);
        EXPECT_EQ(ArchiveReason.offset, c.offset);
        EXPECT_EQ(ArchiveReason.count, c.count);
        EXPECT_EQ(ArchiveReason.limit, c.limit);
    }
    // The codec's reason from the Z case is expected to survive the later inline case.
    EXPECT_EQ(StreamReason.kind, STREAM_FAIL_BAD_MAGIC);
    // The passed fields are all zero, yet the text names the codec's block failure. The decompress
    // words are read from StreamReason, not from the reason given.
    EXPECT_EQ(Words({ARCHIVE_FAIL_DECOMPRESS, 0, 0, 0}),
              "the compressed data could not be decompressed: no block at offset 0 (no \"RC\" mark)");
}

TEST_F(ReasonTest, EachWriterFailureKeepsItsKind)
{
    // No output is open, so even valid arguments fail.
    EXPECT_EQ(AddMemoryEntry(Pattern(4, 1).data(), 4, "M", 0), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_OUTPUT_CLOSED);
    OpenSample();
    CreateOutput();
    EXPECT_EQ(AddInlineEntry("I", Pattern(2, 1).data(), 2), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_INLINE_FIRST);
    // Both bad-argument cases share a kind and differ only in count. The words tell a negative
    // size from a null address with a positive size.
    EXPECT_EQ(AddMemoryEntry(nullptr, -3, "M", 0), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_BAD_ARGUMENT);
    EXPECT_EQ(ArchiveReason.count, -3);
    EXPECT_EQ(AddMemoryEntry(nullptr, 5, "M", 0), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_BAD_ARGUMENT);
    EXPECT_EQ(ArchiveReason.count, 5);
    // Z is compressed, and patching it when copied as it is would rewrite its stream, so the copy
    // is refused.
    EXPECT_EQ(CopyEntry("Z", XFER_PATCH), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_PATCH_REFUSED);
    EXPECT_EQ(CopyEntry("NOPE", 0), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_NOT_FOUND);
    EXPECT_EQ(AddAliasEntry("B", "NOPE"), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_NOT_FOUND);
    EXPECT_EQ(AddFileEntry(Path("missing").c_str(), "F", 0), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_OPEN);

    // No marker in the data: the patch is never written.
    std::uint8_t patch[4] = {1, 2, 3, 4};
    SetPatchSource(patch, 4, 0, 0);
    EXPECT_EQ(AddMemoryEntry(Pattern(100, 2).data(), 100, "M", XFER_PATCH), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_PATCH_INCOMPLETE);

    // The disk fills after 30 bytes of the entry's data.
    FillDiskAfter(30);
    EXPECT_EQ(AddMemoryEntry(Pattern(100, 2).data(), 100, "W", 0), 0);
    ResetHostSyscalls();
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_WRITE);
    EXPECT_EQ(ArchiveReason.offset, 30);

    // Every one of these adds must succeed, so none of the failed adds above may have taken a
    // directory slot.
    for (int k = 0; k < MAX_RECORDS; ++k)
        ASSERT_EQ(AddMemoryEntry(Pattern(1, 1).data(), 1, Numbered("E", k).c_str(), 0), 1);
    EXPECT_EQ(AddMemoryEntry(Pattern(1, 1).data(), 1, "ONE_TOO_MANY", 0), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_DIRECTORY_FULL);
    // The count reports the directory's capacity, for example "full (31 records)" in the words
    // table.
    EXPECT_EQ(ArchiveReason.count, MAX_RECORDS);

    // The directory write at closing runs out of room.
    FillDiskAfter(100);
    // Closing writes the directory, so a full disk there surfaces as a write failure and not at an
    // add.
    CloseArchive(output);
    ResetHostSyscalls();
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_WRITE);
}

TEST_F(ReasonTest, ALatchedRefusalKeepsTheReasonThatSetTheLatch)
{
    OpenSample();
    // Arming the latch makes the first failure, P past the end, set it.
    EnableFailureLatch(1);
    EXPECT_EQ(ExtractEntry("P", Path("p").c_str()), 0);
    ASSERT_TRUE(ArchiveFailed());
    // While latched, these calls are refused and keep the reason, though a missing name or file
    // would otherwise set another kind.
    EXPECT_EQ(ExtractEntry("NOPE", Path("x").c_str()), 0);
    EXPECT_EQ(OpenInputArchive(Path("missing").c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_OUT_OF_RANGE);
    // Clearing the latch leaves the reason; a success leaves it too.
    EnableFailureLatch(1);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_OUT_OF_RANGE);
    // The sample is reopened so the following extraction can succeed and show that success leaves
    // the reason alone.
    OpenSample();
    EXPECT_EQ(ExtractEntry("A", Path("a").c_str()), 1);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_OUT_OF_RANGE);
    // Only the module reset empties the reason.
    ResetArchiveModule();
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_NONE);
}

TEST_F(ReasonTest, EveryKindHasItsWords)
{
    struct Case {
        ArchiveFailure reason;
        const char* words;
    };
    const Case cases[] = {
        {{ARCHIVE_FAIL_NONE, 0, 0, 0}, "no failure"},
        {{ARCHIVE_FAIL_OPEN, 0, 0, 0}, "the file does not open"},
        {{ARCHIVE_FAIL_CREATE, 0, 0, 0}, "the file could not be created"},
        {{ARCHIVE_FAIL_DECLINED, 0, 0, 0}, "the file exists and was not to be replaced"},
        {{ARCHIVE_FAIL_READ, 120, 0, 0}, "a read came up short at offset 120"},
        {{ARCHIVE_FAIL_WRITE, 30, 0, 0}, "a write came up short at offset 30"},
        {{ARCHIVE_FAIL_NO_DIRECTORY, 0, 0, 0}, "no glue archive directory found"},
        {{ARCHIVE_FAIL_INPUT_CLOSED, 0, 0, 0}, "no input archive is open"},
        {{ARCHIVE_FAIL_OUTPUT_CLOSED, 0, 0, 0}, "no output archive is open"},
        {{ARCHIVE_FAIL_NOT_FOUND, 0, 0, 0}, "no entry of that name"},
        {{ARCHIVE_FAIL_NO_DESTINATION, 0, 0, 0}, "no destination to extract to"},
        {{ARCHIVE_FAIL_OUT_OF_RANGE, -40, 10, 0}, "negative data offset -40"},
        {{ARCHIVE_FAIL_OUT_OF_RANGE, 0, -5, 0}, "negative stored size -5"},
        {{ARCHIVE_FAIL_OUT_OF_RANGE, 200, 100, 260},
         "its data (100 bytes at offset 200) lies past the end of the file (260 bytes)"},
        {{ARCHIVE_FAIL_INTO_SIGNATURE, 200, 100, 260},
         "its data (100 bytes at offset 200) runs past the end of the archive (260 bytes) into "
         "the file's signature"},
        {{ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE, 4096, 0, 0},
         "no glue archive directory found, neither at the end of the file nor before its "
         "signature (certificate table at offset 4096)"},
        {{ARCHIVE_FAIL_DIRECTORY_FULL, 0, 31, 0}, "the directory is full (31 records)"},
        {{ARCHIVE_FAIL_INLINE_FIRST, 0, 0, 0},
         "the first record cannot be inline: its first byte holds the record count"},
        {{ARCHIVE_FAIL_BAD_ARGUMENT, 0, -3, 0}, "a negative size (-3)"},
        {{ARCHIVE_FAIL_BAD_ARGUMENT, 0, 5, 0}, "no address to take 5 bytes from"},
        {{ARCHIVE_FAIL_TOO_LARGE, 2000, 4294967296, 0},
         "adding 4294967296 bytes at offset 2000 would take the archive past 2 GB"},
        {{ARCHIVE_FAIL_PATCH_REFUSED, 0, 0, 0},
         "a compressed entry copied as it is cannot be patched: the patch would rewrite its "
         "compressed stream"},
        {{ARCHIVE_FAIL_PATCH_INCOMPLETE, 100, 0, 0},
         "the patch was not written whole (no marker in the data, or the data ended before the "
         "patch)"},
    };
    // Every case's reason goes through the same 240-byte formatting. OUT_OF_RANGE picks its text
    // from its fields: a negative offset first, then a negative count, otherwise the past-the-end
    // form with offset, count and limit.
    for (const Case& c : cases)
        EXPECT_EQ(Words(c.reason), c.words);

    // The compress words take the codec's byte count (7) from StreamReason.
    StreamReason = StreamFailure{STREAM_FAIL_ABORTED, 7, 0, 0};
    EXPECT_EQ(Words({ARCHIVE_FAIL_COMPRESS, 7, 0, 0}),
              "compressing the data failed: the stream was stopped from a hook after 7 bytes of "
              "input");
    // Cleared so the decompress text below carries no codec detail from the compress case.
    StreamReason = StreamFailure{};
    char small[12];
    // A 12-byte buffer holds 11 characters plus the terminator. The return value 11 is the count
    // of characters written, so the text is cut rather than overrunning the buffer.
    EXPECT_EQ(ArchiveFailureText({ARCHIVE_FAIL_DECOMPRESS, 0, 0, 0}, small, sizeof small), 11);
    EXPECT_STREQ(small, "the compres");
}

}  // namespace
