// Opens arbitrary bytes as a glue archive, lists its records and restores
// every entry into memory, into a file and through a concatenation target,
// then copies the entries into a new archive. What the reader finds is
// checked against the tests' independent reader
// (tests/reference/glue_reference.h): the same directory, record for
// record, and for every stored or inline entry the same bytes, in memory
// and in the file; sizes and inline bytes looked up by name as the first
// record of that name says. Any read or write outside a buffer, or a hang,
// is a fault; failures of the operations are expected and fine where the
// independent reader finds nothing either. All files are memory files
// (fuzz/memory_files.h).
//
// Each input runs three times: as it is; with its trailing records taken
// as a plain directory that is scrambled first (as many records as the
// count in the last record's first byte says), so that mutations reach the
// fields of records, which a scrambled directory hides behind its magic;
// and that second form once more inside a signed PE file (a minimal PE32
// or PE32+ image before it, then 0 to 7 zero bytes and a certificate table
// that the image's security directory points at), so that they reach the
// reader's search before a certificate table too.
#include "archive/archive.h"
#include "fuzz/glue_directory.h"
#include "fuzz/memory_files.h"
#include "scrambler/scrambler.h"
#include "tests/reference/glue_reference.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using glue_reference::Bytes;
using glue_reference::Record;

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

bool SameName(const Record& record, const char* name)
{
    std::string stored = record.name();
    if (stored.size() != std::strlen(name))
        return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(stored[i]) != fold(name[i]))
            return false;
    }
    return true;
}

// The first record of that name, as lookups by name find it.
const Record* FirstNamed(const std::vector<Record>& records, const char* name)
{
    for (const Record& r : records)
        if (SameName(r, name))
            return &r;
    return nullptr;
}

// The directory the reader must have found in file: the independent
// reader's, or, where it finds none, the run of t records that the reader
// took, whose record 0 shows the magic with a count below t (a directory
// that lost records, which the reader opens with the count it states).
std::optional<std::vector<Record>> ExpectedDirectory(const Bytes& file)
{
    std::optional<std::vector<Record>> records = ReferenceDirectory(file);
    if (records)
        return records;
    std::size_t t = static_cast<std::size_t>(InputDirectoryRunRecords());
    std::size_t count = static_cast<std::size_t>(InputEntryCount());
    if (t == 0 || count >= t || t * 40 > file.size())
        return std::nullopt;
    Bytes run(file.end() - static_cast<std::ptrdiff_t>(t * 40), file.end());
    Bytes plain = glue_reference::ScrambleRun(run, DIRECTORY_KEY, false);
    std::vector<Record> found(count);
    for (std::size_t k = 0; k < count; ++k) {
        auto at = plain.end() - static_cast<std::ptrdiff_t>(40 * (k + 1));
        std::copy(at, at + 40, found[k].raw.begin());
    }
    Record zero;
    std::copy(plain.end() - 40, plain.end(), zero.raw.begin());
    if (zero.magic() != glue_reference::MAGIC || (zero.countOrLength() & 0x1F) != count)
        return std::nullopt;
    return found;
}

void Exercise(const std::uint8_t* data, std::size_t size)
{
    UseMemoryFiles();
    PutMemoryFile("input", data, size);
    // The archive's bytes: the file, or in a signed file what lies before
    // the certificate table.
    Bytes file(data, data + size);

    ResetArchiveModule();
    EnableFailureLatch(0);
    HANDLE archive = OpenInputArchive("input");
    (void)InputOpenStage();
    std::int32_t count = InputEntryCount();

    // The directory: in a signed file the archive ends before the
    // certificate table, and the independent reader looks at the end of
    // what lies before it.
    std::optional<std::vector<Record>> expected;
    if (archive != INVALID_HANDLE_VALUE) {
        Check(InputArchiveEnd() > 0 && InputArchiveEnd() <= static_cast<std::int64_t>(size));
        Check(InputArchiveSigned() || InputArchiveEnd() == static_cast<std::int64_t>(size));
        file.resize(static_cast<std::size_t>(InputArchiveEnd()));
        expected = ExpectedDirectory(file);
        Check(expected.has_value() && static_cast<std::int32_t>(expected->size()) == count);
        for (std::int32_t k = 0; k < count; ++k)
            Check(std::memcmp(InputEntryRecord(k), (*expected)[static_cast<std::size_t>(k)].raw.data(), 40) == 0);
    } else {
        Check(!ReferenceDirectory(file).has_value());
        Check(count == 0);
    }

    // Guard bytes after the room given: an overrun shows as a changed byte.
    std::uint8_t memory[4096 + 64];
    SetConcatTarget("concat");
    HANDLE out = CreateOutputArchive("copy");
    for (std::int32_t k = 0; k < count; ++k) {
        const std::uint8_t* record = InputEntryRecord(k);
        char name[ENTRY_NAME_SIZE + 1] = {};
        std::memcpy(name, record + RECORD_NAME, ENTRY_NAME_SIZE);
        const Record& first = *FirstNamed(*expected, name);
        const bool ordinary = !first.isInline();
        Check(EntryStoredSize(name) == (ordinary ? first.storedSize() : -1));
        Check(EntryOriginalSize(name) == (ordinary ? first.originalSize() : -1));
        (void)SameEntryData(name, reinterpret_cast<const char*>(InputEntryRecord(0) + RECORD_NAME));
        // Stored and inline bytes as the independent reader restores them;
        // none for compressed data, which it cannot decode.
        const std::optional<Bytes> bytes = first.isCompressed() ? std::nullopt : glue_reference::EntryData(file, first);

        std::uint8_t inlineBytes[INLINE_MAX_LENGTH];
        std::int32_t length = -1;
        int found = ReadInlineEntry(name, inlineBytes, &length);
        Check(length >= 0 && length <= INLINE_MAX_LENGTH);
        Check(found == (first.isInline() ? 1 : 0));
        if (first.isInline())
            Check(Bytes(inlineBytes, inlineBytes + length) == *bytes);
        else
            Check(length == 0);

        std::memset(memory, 0xA5, sizeof memory);
        int toMemory = ExtractEntryToMemory(name, memory, 4096);
        for (std::size_t i = 4096; i < sizeof memory; ++i)
            Check(memory[i] == 0xA5);
        if (ordinary && !first.isCompressed()) {
            Check(toMemory == (bytes ? 1 : 0));
            if (bytes) {
                std::size_t n = bytes->size() < 4096 ? bytes->size() : 4096;
                Check(n == 0 || std::memcmp(memory, bytes->data(), n) == 0);
            }
        } else if (!ordinary) {
            Check(toMemory == 0);
        }
        ExtractEntry(name, nullptr);  // into the concatenation target
        SetConcatTarget(nullptr);
        int toFile = ExtractEntry(name, "output");
        if (!first.isCompressed()) {
            Check(toFile == (bytes ? 1 : 0));
            if (bytes)
                Check(MemoryFile("output") != nullptr && *MemoryFile("output") == *bytes);
        }
        SetConcatTarget("concat");
        CopyEntry(name, XFER_DECOMPRESS | XFER_UNXOR);
        CopyInlineEntry(name);
        AddAliasEntry("alias", name);
    }
    CloseArchive(out);
    SetConcatTarget(nullptr);
    CloseArchive(archive);
    ResetArchiveModule();
}

// A minimal PE image: the DOS header pointing at the PE signature at 0x80,
// the file header, and an optional header with 16 data directories.
constexpr std::size_t PE_IMAGE_SIZE = 512;
constexpr std::size_t PE_AT = 0x80;
constexpr std::size_t PE_OPTIONAL_AT = PE_AT + 24;

void Put32(std::uint8_t* p, std::size_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> Signed(const std::vector<std::uint8_t>& archive, bool plus,
                                 std::size_t pad)
{
    std::vector<std::uint8_t> file(PE_IMAGE_SIZE);
    file[0] = 'M';
    file[1] = 'Z';
    Put32(&file[0x3C], PE_AT);
    file[PE_AT] = 'P';
    file[PE_AT + 1] = 'E';
    file[PE_AT + 20] = plus ? 240 : 224;
    file[PE_OPTIONAL_AT] = 0x0B;
    file[PE_OPTIONAL_AT + 1] = plus ? 2 : 1;
    std::size_t directories = PE_OPTIONAL_AT + (plus ? 112 : 96);
    Put32(&file[directories - 4], 16);
    file.insert(file.end(), archive.begin(), archive.end());
    file.insert(file.end(), pad, 0);
    const std::size_t table = 16;
    Put32(&file[directories + 32], file.size());
    Put32(&file[directories + 36], table);
    file.insert(file.end(), table, 0x5C);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Exercise(data, size);
    if (size < static_cast<std::size_t>(ENTRY_RECORD_SIZE))
        return 0;
    std::vector<std::uint8_t> scrambled(data, data + size);
    std::size_t count = scrambled[size - ENTRY_RECORD_SIZE] & RECORD_COUNT_MASK;
    std::size_t bytes = count * ENTRY_RECORD_SIZE;
    if (count == 0 || bytes > size)
        return 0;
    ScramblerReset(DIRECTORY_KEY);
    ScrambleBytes(scrambled.data() + size - bytes, static_cast<std::int32_t>(bytes), SCRAMBLE);
    Exercise(scrambled.data(), scrambled.size());
    std::vector<std::uint8_t> signedFile = Signed(scrambled, (size & 8) != 0, size & 7);
    Exercise(signedFile.data(), signedFile.size());
    return 0;
}
