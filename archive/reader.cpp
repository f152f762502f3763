// The reading half of the archive module: opening the input archive,
// lookups, and extraction to a file or to memory. The state it works on is
// the module's (archive/module.cpp).
#include "archive/module.h"

#include "codec/stream.h"
#include "scrambler/patch.h"
#include "scrambler/scrambler.h"

#include <cstring>

namespace {

// GetModuleFileNameA's buffer for the program's own path.
char OwnPath[256];

constexpr DWORD SHARE_READ_WRITE = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Looks for the directory in the last n slots, which hold the file's last
// n * 40 bytes as read. The directory's length cannot be known before
// record 0 is unscrambled, and its run can only be unscrambled from its
// first byte, so every possible start is tried, shortest first: attempt t
// unscrambles the last t slots as one run and looks at record 0's magic.
// A wrong start leaves garbage, which is scrambled again from a fresh reset
// to put the bytes back exactly as read. The scrambler resynchronises
// after some bytes of a wrong start, so record 0 can show its magic for a
// run that starts inside the directory: the run that holds the directory
// is the one whose length record 0's count names, and the search goes on
// past a run that shows the magic with another count. Without such a run
// the first run that showed the magic decides, as long as its count claims
// no more records than that run unscrambled (more would be bytes never
// unscrambled: a damaged directory). Returns the number of records found,
// or -1.
std::int32_t SearchDirectory(std::int32_t n)
{
    std::uint8_t* const directory = InRegister(InputDirectory);
    ArchiveState& a = Archive();
    std::uint8_t* record0 = DirectoryRecord(directory, 0);
    std::int32_t first = 0;
    for (std::int32_t t = 1; t <= n; ++t) {
        ScrambleDirectoryRun(directory, t, UNSCRAMBLE);
        if (RecordMagic(record0) == ENTRY_MAGIC) {
            std::int32_t count = record0[RECORD_COUNT_OR_LENGTH] & RECORD_COUNT_MASK;
            if (count == t) {
                a.InputRunRecords = t;
                return count;
            }
            if (first == 0)
                first = t;
        }
        ScrambleDirectoryRun(directory, t, SCRAMBLE);
    }
    if (first == 0)
        return -1;
    ScrambleDirectoryRun(directory, first, UNSCRAMBLE);
    a.InputRunRecords = first;
    std::int32_t count = record0[RECORD_COUNT_OR_LENGTH] & RECORD_COUNT_MASK;
    return count <= first ? count : -1;
}

// ---- signed files -------------------------------------------------------
//
// Signing a PE file appends a certificate table at its very end and
// records the table's file offset and size in the security directory
// (data directory entry 4 of the optional header). A glue archive whose
// directory closed the file then ends just before the table. The table
// starts on an 8-byte boundary, so a signing tool pads the file with zero
// bytes up to the next multiple of 8 first; the builder keeps installer
// files at a multiple of 8, so that normally there is nothing to pad, but
// a file from another writer may carry up to 7 zero bytes between its
// directory and the table.
//
// Only a security directory that describes a real table is followed: its
// size is not 0, it starts after the PE headers and it ends exactly at the
// end of the file. Anything else (an offset past the end, a table that
// stops short of the end or runs past it) is a file without a signature,
// whose archive must then end the file as usual. A table that starts
// inside the archive leaves no directory right before it, so that file
// too fails as one holding no archive.

// The DOS header: "MZ", and at 0x3C the offset of the PE signature.
constexpr std::uint32_t PE_DOS_HEADER_SIZE = 64;
constexpr std::uint32_t PE_NEW_HEADER_OFFSET = 0x3C;
constexpr std::uint16_t PE_DOS_MAGIC = 0x5A4D;  // "MZ"
// From the PE signature: "PE\0\0", the 20-byte file header (its optional
// header size at 16 + 4), then the optional header.
constexpr std::uint32_t PE_SIGNATURE = 0x00004550;
constexpr std::uint32_t PE_OPTIONAL_SIZE_FIELD = 4 + 16;
constexpr std::uint32_t PE_OPTIONAL_HEADER = 4 + 20;
// Optional header offsets of the number of data directories and of the
// directories themselves, for 32-bit images (PE32) and 64-bit ones (PE32+).
constexpr std::uint16_t PE_MAGIC_PE32 = 0x10B;
constexpr std::uint16_t PE_MAGIC_PE32_PLUS = 0x20B;
constexpr std::uint32_t PE32_DIRECTORY_COUNT = 92;
constexpr std::uint32_t PE32_DIRECTORIES = 96;
constexpr std::uint32_t PE32_PLUS_DIRECTORY_COUNT = 108;
constexpr std::uint32_t PE32_PLUS_DIRECTORIES = 112;
// Data directory entry 4, 8 bytes: the certificate table's file offset
// (not an address, unlike the other entries) and its size.
constexpr std::uint32_t PE_SECURITY_ENTRY = 4;
constexpr std::uint32_t PE_DIRECTORY_ENTRY_SIZE = 8;
// The PE signature, the file header and the optional header up to the end
// of the security entry of a PE32+ image: all the header bytes looked at.
constexpr std::uint32_t PE_HEADER_BYTES =
    PE_OPTIONAL_HEADER + PE32_PLUS_DIRECTORIES + (PE_SECURITY_ENTRY + 1) * PE_DIRECTORY_ENTRY_SIZE;
// At most this many zero bytes lie between a directory and the table.
constexpr std::uint32_t PE_TABLE_ALIGNMENT_PAD = 7;

static_assert(PE_HEADER_BYTES == 176);

// The DOS header and the PE headers as read.
std::uint8_t PeHeader[PE_HEADER_BYTES];
// The bytes before a certificate table: room for a whole directory and the
// padding that may lie between it and the table.
std::uint8_t SignedTail[DIRECTORY_BYTES + PE_TABLE_ALIGNMENT_PAD];

// Reads count bytes at offset (below 2 GB) into buffer. Returns 1 when
// they all arrived.
int ReadAt(HANDLE file, std::uint32_t offset, std::uint8_t* buffer, std::uint32_t count)
{
    DWORD got = 0;
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
           ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

// Where the certificate table of a signed PE file starts: 1 with *table
// set when the file (size bytes long) is a PE image, PE32 or PE32+, whose
// security directory covers exactly the end of the file; 0 when it is not
// (no PE image, or a security directory that is absent or damaged);
// -1 when a read came up short. A glue archive lies below 2 GB, so a
// larger file is taken for one without a signature, and all the sums here
// stay below 2^32.
int FindCertificateTable(HANDLE file, std::uint64_t wholeSize, std::uint32_t* table)
{
    if (wholeSize < PE_DOS_HEADER_SIZE || wholeSize > 0x7FFFFFFF)
        return 0;
    auto size = static_cast<std::uint32_t>(wholeSize);
    std::uint8_t* const bytes = InRegister(PeHeader);
    if (!ReadAt(file, 0, bytes, PE_DOS_HEADER_SIZE))
        return -1;
    if (ReadLe16(bytes) != PE_DOS_MAGIC)
        return 0;
    std::uint32_t header = ReadLe32(bytes + PE_NEW_HEADER_OFFSET);
    if (header > size - (PE_OPTIONAL_HEADER + 2))
        return 0;
    std::uint32_t count = size - header < PE_HEADER_BYTES ? size - header : PE_HEADER_BYTES;
    if (!ReadAt(file, header, bytes, count))
        return -1;
    if (ReadLe32(bytes) != PE_SIGNATURE)
        return 0;
    std::uint32_t optionalSize = ReadLe16(bytes + PE_OPTIONAL_SIZE_FIELD);
    std::uint16_t magic = ReadLe16(bytes + PE_OPTIONAL_HEADER);
    std::uint32_t countField = PE32_DIRECTORY_COUNT;
    std::uint32_t directories = PE32_DIRECTORIES;
    if (magic == PE_MAGIC_PE32_PLUS) {
        countField = PE32_PLUS_DIRECTORY_COUNT;
        directories = PE32_PLUS_DIRECTORIES;
    } else if (magic != PE_MAGIC_PE32) {
        return 0;
    }
    // The entry must lie within the optional header the file declares and
    // within the bytes read, and the header must say it has that many
    // directories.
    std::uint32_t entryEnd = directories + (PE_SECURITY_ENTRY + 1) * PE_DIRECTORY_ENTRY_SIZE;
    if (entryEnd > optionalSize || PE_OPTIONAL_HEADER + entryEnd > count ||
        ReadLe32(bytes + PE_OPTIONAL_HEADER + countField) <= PE_SECURITY_ENTRY)
        return 0;
    const std::uint8_t* security = bytes + PE_OPTIONAL_HEADER + entryEnd - PE_DIRECTORY_ENTRY_SIZE;
    std::uint32_t offset = ReadLe32(security);
    std::uint32_t length = ReadLe32(security + 4);
    std::uint32_t headersEnd = header + PE_OPTIONAL_HEADER + optionalSize;
    if (length == 0 || offset < headersEnd || offset > size || length != size - offset)
        return 0;
    *table = offset;
    return 1;
}

// Looks for the directory right before the certificate table at offset
// table: first ending at the table, then 1 to 7 bytes earlier as long as
// all the bytes skipped are zero (the padding a signing tool adds). Reads
// once, then searches each candidate end as the end of the file is
// searched. Returns the number of records found with *end set to where the
// directory ends, -1 when none is found, -2 when the read came up short.
std::int32_t SearchBeforeTable(HANDLE file, std::uint32_t table, std::int64_t* end)
{
    std::uint32_t have = table < sizeof SignedTail ? table : sizeof SignedTail;
    if (!ReadAt(file, table - have, SignedTail, have))
        return -2;
    for (std::uint32_t pad = 0; pad <= PE_TABLE_ALIGNMENT_PAD && pad <= have; ++pad) {
        if (pad > 0 && SignedTail[have - pad] != 0)
            break;
        std::uint32_t candidate = table - pad;
        std::uint32_t n = candidate / ENTRY_RECORD_SIZE;
        if (n == 0)
            break;
        if (n > DIRECTORY_SLOTS)
            n = DIRECTORY_SLOTS;
        std::uint32_t bytes = n * ENTRY_RECORD_SIZE;
        std::memcpy(DirectoryRecord(InputDirectory, static_cast<std::int32_t>(n) - 1),
                    SignedTail + have - pad - bytes, bytes);
        std::int32_t count = SearchDirectory(static_cast<std::int32_t>(n));
        if (count >= 0) {
            *end = candidate;
            return count;
        }
    }
    return -1;
}

// The second look of OpenInputArchive, for a file whose end holds no
// directory (the search there began at start and took bytes): when the
// file is signed, the directory right before its certificate table.
// Returns the number of records with *end set to where the directory ends,
// or -1 with the reason kept: no directory at the end of a file that is
// not signed, none before the table of one that is, or a short read
// (OpenStage back to OPEN_STAGE_CUT_SHORT, as for the file's last bytes).
std::int32_t SearchSignedFile(HANDLE file, std::uint64_t size, std::int64_t start,
                              std::int32_t bytes, std::int64_t* end)
{
    std::uint32_t table = 0;
    std::int32_t count = -1;
    int found = FindCertificateTable(file, size, &table);
    if (found > 0)
        count = SearchBeforeTable(file, table, end);
    if (found < 0 || count == -2) {
        TheArchive.OpenStage = OPEN_STAGE_CUT_SHORT;
        FailArchive(ARCHIVE_FAIL_READ, table, 0, 0);
    } else if (found == 0) {
        FailArchive(ARCHIVE_FAIL_NO_DIRECTORY, start, bytes, 0);
    } else if (count < 0) {
        FailArchive(ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE, table, 0, 0);
    }
    return count < 0 ? -1 : count;
}

// The first record of that name for an operation on the input archive:
// null, with the reason kept, when the input is closed or the record is
// absent or of another kind.
const std::uint8_t* LookUpInput(const char* name, std::uint32_t kinds)
{
    if (TheArchive.InputArchiveFile == INVALID_HANDLE_VALUE) {
        FailArchive(ARCHIVE_FAIL_INPUT_CLOSED, 0, 0, 0);
        return nullptr;
    }
    const std::uint8_t* record = FindEntry(name, kinds);
    if (record == nullptr)
        FailArchive(ARCHIVE_FAIL_NOT_FOUND, 0, 0, 0);
    return record;
}

}  // namespace

int InputOpenStage()
{
    return TheArchive.OpenStage;
}

HANDLE OpenInputArchive(const char* path)
{
    ArchiveState& a = Archive();
    CloseFile(a.InputArchiveFile);
    a.OpenStage = OPEN_STAGE_NOT_TRIED;
    if (a.LatchSet)
        return INVALID_HANDLE_VALUE;
    std::memset(InputDirectory, 0, sizeof InputDirectory);
    a.InputCount = 0;
    a.InputEnd = 0;
    a.InputSigned = false;
    a.InputRunRecords = 0;

    if (path == nullptr) {
        DWORD length = GetModuleFileNameA(nullptr, OwnPath, sizeof OwnPath);
        // A cut path would name some other file.
        path = (length == 0 || length >= sizeof OwnPath) ? nullptr : OwnPath;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    if (path != nullptr)
        file = CreateFileA(path, GENERIC_READ, SHARE_READ_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    a.OpenStage = OPEN_STAGE_NOT_OPENED;
    if (file == INVALID_HANDLE_VALUE)
        FailArchive(ARCHIVE_FAIL_OPEN, 0, 0, 0);
    if (file != INVALID_HANDLE_VALUE) {
        // The size as the position of the file's end: SetFilePointer, which
        // the reads need anyway, in place of GetFileSize (one import fewer).
        LONG endHigh = 0;
        DWORD size = SetFilePointer(file, 0, &endHigh, FILE_END);
        if (size == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
            size = 0;
        auto high = static_cast<DWORD>(endHigh);
        std::uint64_t whole = (static_cast<std::uint64_t>(high) << 32) | size;
        std::int32_t n = high != 0 || size / ENTRY_RECORD_SIZE >= DIRECTORY_SLOTS
                             ? DIRECTORY_SLOTS
                             : static_cast<std::int32_t>(size / ENTRY_RECORD_SIZE);
        std::int32_t bytes = n * ENTRY_RECORD_SIZE;
        DWORD got = 0;
        bool read = true;
        if (n > 0) {
            std::uint8_t* first = DirectoryRecord(InputDirectory, n - 1);
            read = SetFilePointer(file, -bytes, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                   ReadFile(file, first, static_cast<DWORD>(bytes), &got, nullptr) &&
                   got == static_cast<DWORD>(bytes);
        }
        a.OpenStage = OPEN_STAGE_CUT_SHORT;
        auto start = static_cast<std::int64_t>(whole) - bytes;
        if (!read) {
            FailArchive(ARCHIVE_FAIL_READ, start, bytes, 0);
            CloseHandle(file);
        } else {
            a.OpenStage = OPEN_STAGE_SEARCHED;
            std::int64_t end = static_cast<std::int64_t>(whole);
            std::int32_t count = SearchDirectory(n);
            // Only a file whose end holds no directory is looked at as a
            // signed PE file: every other file reads exactly as if signing
            // did not exist.
            if (count < 0)
                count = SearchSignedFile(file, whole, start, bytes, &end);
            if (count < 0) {
                // The slots keep the file's bytes as read; the count stays
                // 0, so none of them answers a lookup.
                CloseHandle(file);
            } else {
                a.InputCount = count;
                a.InputEnd = end;
                a.InputSigned = end != static_cast<std::int64_t>(whole);
                a.InputArchiveFile = file;
            }
        }
    }
    SettleLatch(a.InputArchiveFile != INVALID_HANDLE_VALUE);
    return a.InputArchiveFile;
}

const std::uint8_t* FindEntry(const char* name, std::uint32_t kinds)
{
    for (std::int32_t k = 0; k < TheArchive.InputCount; ++k) {
        const std::uint8_t* record = DirectoryRecord(InputDirectory, k);
        if (!NameMatches(record, name))
            continue;
        bool isInline = RecordIsInline(record);
        if (((kinds & FIND_ORDINARY) && !isInline) || ((kinds & FIND_INLINE) && isInline))
            return record;
        return nullptr;
    }
    return nullptr;
}

std::int32_t EntryStoredSize(const char* name)
{
    const std::uint8_t* record = FindEntry(name, FIND_ORDINARY);
    return record != nullptr ? RecordStoredSize(record) : -1;
}

std::int32_t EntryOriginalSize(const char* name)
{
    const std::uint8_t* record = FindEntry(name, FIND_ORDINARY);
    return record != nullptr ? RecordOriginalSize(record) : -1;
}

int SameEntryData(const char* name1, const char* name2)
{
    const std::uint8_t* a = FindEntry(name1, FIND_ORDINARY);
    const std::uint8_t* b = FindEntry(name2, FIND_ORDINARY);
    return (a != nullptr && b != nullptr && RecordDataOffset(a) == RecordDataOffset(b)) ? 1 : 0;
}

std::int64_t InputArchiveEnd()
{
    return TheArchive.InputEnd;
}

int InputArchiveSigned()
{
    return TheArchive.InputSigned ? 1 : 0;
}

std::int32_t InputEntryCount()
{
    return TheArchive.InputCount;
}

std::int32_t InputDirectoryRunRecords()
{
    return TheArchive.InputRunRecords;
}

const std::uint8_t* InputEntryRecord(std::int32_t index)
{
    if (index < 0 || index >= TheArchive.InputCount)
        return nullptr;
    return DirectoryRecord(InputDirectory, index);
}

int ReadInlineEntry(const char* name, std::uint8_t* buffer, std::int32_t* length)
{
    std::int32_t n = 0;
    int result = 0;
    const std::uint8_t* record = LookUpInput(name, FIND_INLINE);
    if (record != nullptr) {
        n = RecordInlineLength(record);
        std::memcpy(buffer, record + RECORD_INLINE_DATA, static_cast<std::size_t>(n));
        result = 1;
    }
    if (length != nullptr)
        *length = n;
    return result;
}

int ExtractEntry(const char* name, const char* path)
{
    ArchiveState& a = Archive();
    if (a.LatchSet) {
        EmptyHookSlots();
        return 0;
    }
    int result = 0;
    const std::uint8_t* record = LookUpInput(name, FIND_ORDINARY | FIND_INLINE);
    HANDLE destination = INVALID_HANDLE_VALUE;
    bool created = false;
    if (record != nullptr) {
        if (a.ConcatTarget != INVALID_HANDLE_VALUE) {
            destination = a.ConcatTarget;
        } else if (path != nullptr) {
            destination = CreateTargetFile(path);
            created = destination != INVALID_HANDLE_VALUE;
        } else {
            FailArchive(ARCHIVE_FAIL_NO_DESTINATION, 0, 0, 0);
        }
    }
    if (destination != INVALID_HANDLE_VALUE) {
        if (RecordIsInline(record)) {
            // Straight from the record: the bytes ReadInlineEntry would
            // copy out of it.
            std::int32_t n = RecordInlineLength(record);
            DWORD put = 0;
            result = n == 0 || (WriteFile(destination, record + RECORD_INLINE_DATA,
                                          static_cast<DWORD>(n), &put, nullptr) &&
                                put == static_cast<DWORD>(n));
            if (!result)
                FailArchive(ARCHIVE_FAIL_WRITE, 0, n, 0);
        } else if (SeekToEntryData(record)) {
            std::int32_t size = RecordStoredSize(record);
            if (BeforeFileHookFn before = BeforeFileHookSlot())
                before(destination, size);
            TransferFlags flags = RecordIsCompressed(record) ? XFER_DECOMPRESS : RecordKey(record);
            result = TransferData(a.InputArchiveFile, destination, size, flags);
        }
        if (created) {
            AfterFileHookFn after = AfterFileHookSlot();
            if (result && after != nullptr)
                after(destination);
            CloseHandle(destination);
        }
    }
    DiscardPatchSource();
    SettleLatch(result);
    EmptyHookSlots();
    return result;
}

int SetConcatTarget(const char* path)
{
    ArchiveState& a = Archive();
    int result = 1;
    if (path == nullptr) {
        CloseFile(a.ConcatTarget);
    } else if (!a.LatchSet) {
        // A target still open is closed before its slot is reused, so no
        // handle is lost.
        CloseFile(a.ConcatTarget);
        a.ConcatTarget = CreateTargetFile(path);
        result = SettleLatch(a.ConcatTarget != INVALID_HANDLE_VALUE);
    }
    EmptyOverwriteQuery();
    return result;
}

int ExtractEntryToMemory(const char* name, std::uint8_t* buffer, std::int32_t maxBytes)
{
    ArchiveState& a = Archive();
    if (a.LatchSet)
        return 0;
    int result = 0;
    const std::uint8_t* record = nullptr;
    if (a.InputArchiveFile != INVALID_HANDLE_VALUE && maxBytes < 0)
        FailArchive(ARCHIVE_FAIL_BAD_ARGUMENT, 0, maxBytes, 0);
    else
        record = LookUpInput(name, FIND_ORDINARY);
    if (record != nullptr && SeekToEntryData(record)) {
        bool compressed = RecordIsCompressed(record);
        TransferFlags flags = compressed ? XFER_DECOMPRESS : RecordKey(record);
        std::int32_t size = RecordStoredSize(record);
        // Stored bytes: at most maxBytes of them are copied. Compressed
        // ones: maxBytes is the room the stream decompresses into, never
        // writing past it, so the buffer holds even an entry whose
        // originalSize is larger than maxBytes.
        std::int32_t count = compressed || maxBytes < size ? maxBytes : size;
        result = TransferData(a.InputArchiveFile, buffer, count, flags | XFER_TO_MEMORY);
    }
    DiscardPatchSource();
    return SettleLatch(result);
}
