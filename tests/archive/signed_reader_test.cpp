// The reader and signed PE files: a glue archive whose directory lies right
// before a certificate table, with the padding a signing tool puts before
// the table; damaged security directories read as files without a
// signature; entry data that would run into the table; files whose end
// holds a directory read as before, signed or not.
#include "archive/archive.h"
#include "tests/archive/archive_fixture.h"
#include "tests/support/pe_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using glue_reference::MakeInlineRecord;
using glue_reference::MakeRecord;
using glue_reference::PutI32;
using glue_reference::WithDirectory;

// ---- building signed files ---------------------------------------------

using pe_image::DirectoriesAt;
using pe_image::Image;
using pe_image::IMAGE_SIZE;
using pe_image::OPTIONAL_AT;
using pe_image::PE_AT;
using pe_image::SecurityEntryAt;
using pe_image::SetSecurityEntry;

struct Layout {
    const char* name;
    bool plus;
};

void PrintTo(const Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

void PutU16(Bytes& file, std::size_t at, unsigned value)
{
    pe_image::Put16(file, at, value);
}

// A certificate table as a signing tool appends it: an 8-byte header
// (length, revision 0x200, type 2) and a signature blob.
Bytes CertificateTable(std::size_t size = 1000)
{
    Bytes table = Pattern(size, 11);
    PutI32(&table[0], static_cast<std::int64_t>(size));
    PutU16(table, 4, 0x200);
    PutU16(table, 6, 2);
    return table;
}

// The image followed by entry data and a directory: stored entry A (the
// extra bytes given), XOR-scrambled B, inline I.
struct Installer {
    Bytes file;
    Bytes a, b;
};

Installer ImageWithArchive(bool plus, std::size_t extra = 0)
{
    Installer made;
    made.a = Pattern(300 + extra, 2);
    made.b = Pattern(77, 3);
    Bytes data = Image(plus);
    data.insert(data.end(), made.a.begin(), made.a.end());
    for (std::uint8_t c : made.b)
        data.push_back(c ^ 0x5A);
    auto aAt = static_cast<std::int64_t>(IMAGE_SIZE);
    auto bAt = aAt + static_cast<std::int64_t>(made.a.size());
    made.file = WithDirectory(
        data, {MakeRecord("A", 0, 0, aAt, static_cast<std::int64_t>(made.a.size()),
                          static_cast<std::int64_t>(made.a.size())),
               MakeRecord("B", 0, 0x5A, bAt, 77, 77), MakeInlineRecord("I", {4, 5, 6})});
    return made;
}

// Signs file as a signing tool does: pad zero bytes, then the table, and
// the security directory pointing at it.
Bytes Sign(Bytes file, bool plus, std::size_t pad, const Bytes& table = CertificateTable())
{
    file.insert(file.end(), pad, 0);
    SetSecurityEntry(file, plus, static_cast<std::int64_t>(file.size()),
                     static_cast<std::int64_t>(table.size()));
    file.insert(file.end(), table.begin(), table.end());
    return file;
}

// The padding a signing tool puts before the table of a file this long.
std::size_t AlignmentPad(std::size_t length)
{
    return (8 - length % 8) % 8;
}

class SignedReaderTest : public ArchiveTest, public ::testing::WithParamInterface<Layout> {
protected:
    bool Plus() const { return GetParam().plus; }

    // Opens file with the armed latch and expects a clean failure: stage
    // 3, no archive, no records, the latch set, the reason kind.
    void ExpectNoArchive(const Bytes& file, ArchiveFailureKind kind)
    {
        ResetArchiveModule();
        EnableFailureLatch(1);
        EXPECT_EQ(OpenBytes(file), INVALID_HANDLE_VALUE);
        EXPECT_EQ(InputOpenStage(), 3);
        EXPECT_EQ(InputEntryCount(), 0);
        EXPECT_EQ(EntryStoredSize("A"), -1);
        EXPECT_TRUE(ArchiveFailed());
        EXPECT_EQ(ArchiveReason.kind, kind);
        EXPECT_EQ(InputArchiveEnd(), 0);
        EXPECT_EQ(InputArchiveSigned(), 0);
    }

    // Opens file and expects the archive of made, ending at end.
    void ExpectArchive(const Bytes& file, const Installer& made, std::int64_t end, bool isSigned)
    {
        ResetArchiveModule();
        EnableFailureLatch(1);
        ASSERT_NE(OpenBytes(file), INVALID_HANDLE_VALUE);
        EXPECT_EQ(InputOpenStage(), 3);
        EXPECT_EQ(InputEntryCount(), 3);
        EXPECT_EQ(InputArchiveEnd(), end);
        EXPECT_EQ(InputArchiveSigned(), isSigned ? 1 : 0);
        EXPECT_EQ(ExtractEntry("A", Path("a").c_str()), 1);
        EXPECT_EQ(Read("a"), made.a);
        EXPECT_EQ(ExtractEntry("b", Path("b").c_str()), 1);
        EXPECT_EQ(Read("b"), made.b);
        Bytes memory(made.b.size());
        EXPECT_EQ(ExtractEntryToMemory("B", memory.data(), static_cast<std::int32_t>(memory.size())),
                  1);
        EXPECT_EQ(memory, made.b);
        std::uint8_t inlineBytes[16];
        std::int32_t length = 0;
        EXPECT_EQ(ReadInlineEntry("I", inlineBytes, &length), 1);
        EXPECT_EQ(length, 3);
        EXPECT_FALSE(ArchiveFailed());
    }
};

INSTANTIATE_TEST_SUITE_P(Images, SignedReaderTest,
                         ::testing::Values(Layout{"pe32", false}, Layout{"pe32_plus", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the directory before the certificate table ------------------------

TEST_P(SignedReaderTest, DirectoryIsFoundBeforeTheTableWhateverPaddingTheSignerAdded)
{
    // Entries of 8 lengths in a row leave the archive at every remainder
    // modulo 8, so the signer pads 0 to 7 zero bytes.
    for (std::size_t extra = 0; extra < 8; ++extra) {
        Installer made = ImageWithArchive(Plus(), extra);
        std::size_t pad = AlignmentPad(made.file.size());
        SCOPED_TRACE("pad " + std::to_string(pad));
        Bytes file = Sign(made.file, Plus(), pad);
        ExpectArchive(file, made, static_cast<std::int64_t>(made.file.size()), true);
    }
}

TEST_P(SignedReaderTest, OnlyZeroBytesUpToSevenAreTakenForPadding)
{
    Installer made = ImageWithArchive(Plus());
    Bytes notZero = made.file;
    notZero.insert(notZero.end(), {0, 1, 0});
    ExpectNoArchive(Sign(notZero, Plus(), 0), ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE);
    EXPECT_EQ(ArchiveReason.offset, static_cast<std::int64_t>(notZero.size()));
    ExpectNoArchive(Sign(made.file, Plus(), 8), ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE);
    ExpectArchive(Sign(made.file, Plus(), 7), made, static_cast<std::int64_t>(made.file.size()),
                  true);
}

TEST_P(SignedReaderTest, SignedFileWithoutAnArchiveSaysSo)
{
    Bytes file = Sign(Image(Plus()), Plus(), 0);
    ExpectNoArchive(file, ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE);
    EXPECT_EQ(ArchiveReason.offset, static_cast<std::int64_t>(IMAGE_SIZE));
}

TEST_P(SignedReaderTest, FileEndingInADirectoryIsReadAsBefore)
{
    // Signed first, the archive appended after: the security directory no
    // longer reaches the end, and the directory at the end is what counts.
    Installer made = ImageWithArchive(Plus());
    Bytes signedImage = Sign(Image(Plus()), Plus(), 0);
    Bytes data = signedImage;
    data.insert(data.end(), made.a.begin(), made.a.end());
    for (std::uint8_t c : made.b)
        data.push_back(c ^ 0x5A);
    auto aAt = static_cast<std::int64_t>(signedImage.size());
    auto aSize = static_cast<std::int64_t>(made.a.size());
    Bytes file = WithDirectory(data, {MakeRecord("A", 0, 0, aAt, aSize, aSize),
                                MakeRecord("B", 0, 0x5A, aAt + aSize, 77, 77),
                                MakeInlineRecord("I", {4, 5, 6})});
    ExpectArchive(file, made, static_cast<std::int64_t>(file.size()), false);

    // And a signed file whose table happens to end in a valid directory is
    // read at its end, never before the table.
    Installer inner = ImageWithArchive(Plus());
    Bytes twice = Sign(inner.file, Plus(), AlignmentPad(inner.file.size()), made.file);
    ResetArchiveModule();
    ASSERT_NE(OpenBytes(twice), INVALID_HANDLE_VALUE);
    EXPECT_EQ(InputArchiveSigned(), 0);
    EXPECT_EQ(InputArchiveEnd(), static_cast<std::int64_t>(twice.size()));
}

// ---- damaged security directories --------------------------------------

TEST_P(SignedReaderTest, DamagedSecurityDirectoriesReadAsNoSignature)
{
    Installer made = ImageWithArchive(Plus());
    const Bytes table = CertificateTable();
    std::size_t pad = AlignmentPad(made.file.size());
    Bytes good = Sign(made.file, Plus(), pad, table);
    auto at = static_cast<std::int64_t>(made.file.size() + pad);
    auto size = static_cast<std::int64_t>(table.size());
    auto end = static_cast<std::int64_t>(good.size());

    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        ArchiveFailureKind kind;
    };
    bool plus = Plus();
    const Case cases[] = {
        {"offset past the end", [&](Bytes& f) { SetSecurityEntry(f, plus, end + 8, size); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"offset at the end, size 0", [&](Bytes& f) { SetSecurityEntry(f, plus, end, 0); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"size 0", [&](Bytes& f) { SetSecurityEntry(f, plus, at, 0); }, ARCHIVE_FAIL_NO_DIRECTORY},
        {"stops short of the end", [&](Bytes& f) { SetSecurityEntry(f, plus, at, size - 8); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"runs past the end", [&](Bytes& f) { SetSecurityEntry(f, plus, at, size + 8); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"offset and size wrap around 2^32",
         [&](Bytes& f) { SetSecurityEntry(f, plus, 0xFFFFFFF8, end + 8); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"offset 0", [&](Bytes& f) { SetSecurityEntry(f, plus, 0, end); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"inside the headers",
         [&](Bytes& f) { SetSecurityEntry(f, plus, PE_AT + 8, end - (PE_AT + 8)); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"fewer than 5 data directories",
         [&](Bytes& f) { PutI32(&f[DirectoriesAt(plus) - 4], 4); }, ARCHIVE_FAIL_NO_DIRECTORY},
        {"optional header too short for the entry",
         [&](Bytes& f) {
             PutU16(f, PE_AT + 4 + 16, static_cast<unsigned>(SecurityEntryAt(plus) - OPTIONAL_AT + 4));
         },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"other optional header magic", [&](Bytes& f) { PutU16(f, OPTIONAL_AT, 0x107); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"PE32 magic on a PE32+ layout and back",
         [&](Bytes& f) { PutU16(f, OPTIONAL_AT, plus ? 0x10B : 0x20B); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"no PE signature", [&](Bytes& f) { f[PE_AT] = 'N'; }, ARCHIVE_FAIL_NO_DIRECTORY},
        {"no MZ", [&](Bytes& f) { f[0] = 'Z'; }, ARCHIVE_FAIL_NO_DIRECTORY},
        {"PE header offset past the end", [&](Bytes& f) { PutI32(&f[0x3C], end - 10); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        {"PE header offset negative as signed", [&](Bytes& f) { PutI32(&f[0x3C], 0x80000000); },
         ARCHIVE_FAIL_NO_DIRECTORY},
        // A table said to start inside the archive: what lies before that
        // offset is no directory, so the file holds no archive either way.
        {"overlapping the archive's directory",
         [&](Bytes& f) { SetSecurityEntry(f, plus, at - pad - 60, size + pad + 60); },
         ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE},
        {"overlapping the entries' data",
         [&](Bytes& f) { SetSecurityEntry(f, plus, IMAGE_SIZE + 100, end - IMAGE_SIZE - 100); },
         ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good;
        c.damage(file);
        ExpectNoArchive(file, c.kind);
    }
    ExpectArchive(good, made, static_cast<std::int64_t>(made.file.size()), true);
}

TEST_P(SignedReaderTest, ShortFilesAndShortHeadersAreNotSigned)
{
    // A table that leaves fewer than 40 bytes before it, and PE headers cut
    // off by the end of the file.
    Bytes tiny = Image(Plus());
    tiny.resize(SecurityEntryAt(Plus()) + 8);
    SetSecurityEntry(tiny, Plus(), 16, static_cast<std::int64_t>(tiny.size()) - 16);
    ExpectNoArchive(tiny, ARCHIVE_FAIL_NO_DIRECTORY);
    Bytes cut = Image(Plus());
    cut.resize(SecurityEntryAt(Plus()) + 4);
    ExpectNoArchive(cut, ARCHIVE_FAIL_NO_DIRECTORY);
}

// ---- entry data and the archive's end ------------------------------------

TEST_P(SignedReaderTest, EntryDataMustEndBeforeTheArchiveEnds)
{
    Installer made = ImageWithArchive(Plus());
    auto dirAt = static_cast<std::int64_t>(IMAGE_SIZE + made.a.size() + made.b.size());
    Bytes data(made.file.begin(), made.file.begin() + dirAt);
    // INTO reaches 8 bytes past the directory, into the padding and the
    // table; LAST takes the archive's last byte and is sound.
    std::int64_t archiveEnd = dirAt + 3 * 40;
    Bytes file = Sign(WithDirectory(data, {MakeRecord("A", 0, 0, IMAGE_SIZE, 10, 10),
                                           MakeRecord("INTO", 0, 0, archiveEnd - 32, 40, 40),
                                           MakeRecord("LAST", 0, 0, archiveEnd - 1, 1, 1)}),
                      Plus(), 3);
    EnableFailureLatch(1);
    ASSERT_NE(OpenBytes(file), INVALID_HANDLE_VALUE);
    ASSERT_EQ(InputArchiveEnd(), archiveEnd);
    EXPECT_EQ(ExtractEntry("INTO", Path("into").c_str()), 0);
    EXPECT_TRUE(Read("into").empty());
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_INTO_SIGNATURE);
    EXPECT_EQ(ArchiveReason.offset, archiveEnd - 32);
    EXPECT_EQ(ArchiveReason.count, 40);
    EXPECT_EQ(ArchiveReason.limit, archiveEnd);
    EnableFailureLatch(1);
    std::uint8_t buffer[40];
    EXPECT_EQ(ExtractEntryToMemory("INTO", buffer, 40), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_INTO_SIGNATURE);
    EnableFailureLatch(1);
    EXPECT_EQ(ExtractEntryToMemory("LAST", buffer, 1), 1);
    EXPECT_EQ(buffer[0], file[static_cast<std::size_t>(archiveEnd - 1)]);

    // The writer copies from the input through the same check.
    EnableFailureLatch(1);
    HANDLE output = CreateOutputArchive(Path("copy.glue").c_str());
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CopyEntry("A", 0), 1);
    EXPECT_EQ(CopyEntry("INTO", 0), 0);
    EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_INTO_SIGNATURE);
    EnableFailureLatch(1);
    CloseArchive(output);
}

// ---- reads that come up short, and reopening ------------------------------

// Lets the first reads through and fails the later ones.
int ReadsLeft = 0;

ssize_t ReadThenFail(int fd, void* buffer, size_t count)
{
    if (ReadsLeft-- > 0)
        return ::read(fd, buffer, count);
    errno = EIO;
    return -1;
}

TEST_P(SignedReaderTest, ShortReadWhileLookingForTheSignatureIsStageTwo)
{
    Installer made = ImageWithArchive(Plus());
    Bytes file = Sign(made.file, Plus(), AlignmentPad(made.file.size()));
    Write("f", file);
    // Reads: the file's end, the DOS header, the PE headers, the bytes
    // before the table.
    for (int reads = 1; reads <= 3; ++reads) {
        SCOPED_TRACE(reads);
        ResetArchiveModule();
        ReadsLeft = reads;
        HostSys.read = ReadThenFail;
        EnableFailureLatch(1);
        EXPECT_EQ(OpenInputArchive(Path("f").c_str()), INVALID_HANDLE_VALUE);
        ResetHostSyscalls();
        EXPECT_EQ(InputOpenStage(), 2);
        EXPECT_EQ(ArchiveReason.kind, ARCHIVE_FAIL_READ);
        EXPECT_TRUE(ArchiveFailed());
        EXPECT_EQ(InputEntryCount(), 0);
    }
}

TEST_P(SignedReaderTest, EachOpenSaysAfreshWhereItsArchiveEnds)
{
    Installer made = ImageWithArchive(Plus());
    Bytes file = Sign(made.file, Plus(), AlignmentPad(made.file.size()));
    ASSERT_NE(OpenBytes(file, "signed"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(InputArchiveSigned(), 1);
    ASSERT_NE(OpenBytes(made.file, "plain"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(InputArchiveSigned(), 0);
    EXPECT_EQ(InputArchiveEnd(), static_cast<std::int64_t>(made.file.size()));
    ASSERT_NE(OpenBytes(file, "signed"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenBytes(Pattern(100), "none"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(InputArchiveSigned(), 0);
    EXPECT_EQ(InputArchiveEnd(), 0);
}

}  // namespace
