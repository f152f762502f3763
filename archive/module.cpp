// The archive module's shared state and the helpers that the reader, the
// writer and the transfer engine all use: the input and output archives
// with their directories, the concatenation target, the failure latch and
// reason, the hook slots, record names, file creation and closing, and the
// module reset. Everything here calls downwards only, so that reader.cpp
// and writer.cpp both stand on this file and never on each other's state.
#include "archive/module.h"

#include "base/leaves_out.h"
#include "base/text.h"
#include "codec/stream.h"
#include "scrambler/scrambler.h"

#include <cstring>

OverwriteQueryFn OverwriteQuery = nullptr;
BeforeFileHookFn BeforeFileHook = nullptr;
AfterFileHookFn AfterFileHook = nullptr;

// Every file none, every count 0, nothing tried yet; in a build without
// initialised data all zeros until StartArchiveModule gives the files.
ArchiveState TheArchive = BUILD_HAS_INITIALISED_DATA
    ? ArchiveState{INVALID_HANDLE_VALUE, 0, 0, false, 0, OPEN_STAGE_NOT_TRIED,
                   INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, 0, 0, false, false}
    : ArchiveState{};
std::uint8_t InputDirectory[DIRECTORY_BYTES] = {};
std::uint8_t OutputDirectory[DIRECTORY_BYTES] = {};
ArchiveFailure ArchiveReason = {};

namespace {

HANDLE CreateForWriting(const char* path, DWORD disposition)
{
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

int SettleLatch(int result)
{
    ArchiveState& a = Archive();
    if (result == 0 && a.LatchArmed)
        a.LatchSet = true;
    return result;
}

#if !defined(SAVERPACK_NO_FAILURE_REASONS)
int FailArchive(ArchiveFailureKind kind, std::int64_t offset, std::int64_t count,
                std::int64_t limit)
{
    ArchiveReason = ArchiveFailure{kind, offset, count, limit};
    return 0;
}
#endif

void CloseFile(HANDLE& file)
{
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
}

#if !defined(SAVERPACK_NO_FILE_HOOKS)
void EmptyHookSlots()
{
    BeforeFileHook = nullptr;
    AfterFileHook = nullptr;
    OverwriteQuery = nullptr;
}
#endif

int NameMatches(const std::uint8_t* record, const char* name)
{
    if (name == nullptr)
        return 0;
    const std::uint8_t* stored = record + RECORD_NAME;
    for (std::int32_t i = 0; i < ENTRY_NAME_SIZE; ++i) {
        if (FoldAscii(name[i]) != FoldAscii(static_cast<char>(stored[i])))
            return 0;
        if (name[i] == '\0')
            return 1;
    }
    return 1;
}

void PutRecordName(std::uint8_t* record, const char* name)
{
    std::uint8_t* field = record + RECORD_NAME;
    std::memset(field, 0, ENTRY_NAME_SIZE);
    for (std::int32_t i = 0; name != nullptr && i < ENTRY_NAME_SIZE && name[i] != '\0'; ++i)
        field[i] = static_cast<std::uint8_t>(name[i]);
}

int SeekToEntryData(const std::uint8_t* record)
{
    ArchiveState& a = Archive();
    std::int32_t offset = RecordDataOffset(record);
    std::int32_t size = RecordStoredSize(record);
    if (offset < 0 || size < 0)
        return FailArchive(ARCHIVE_FAIL_OUT_OF_RANGE, offset, size, 0);
    // The archive's end, not the file's: in a signed file the certificate
    // table follows the directory, and no entry's data lies in it.
    if (static_cast<std::int64_t>(offset) + size > a.InputEnd)
        return FailArchive(a.InputSigned ? ARCHIVE_FAIL_INTO_SIGNATURE : ARCHIVE_FAIL_OUT_OF_RANGE,
                           offset, size, a.InputEnd);
    if (SetFilePointer(a.InputArchiveFile, offset, nullptr, FILE_BEGIN) != static_cast<DWORD>(offset))
        return FailArchive(ARCHIVE_FAIL_READ, offset, 0, 0);
    return 1;
}

void EnableFailureLatch(int armed)
{
    ArchiveState& a = Archive();
    a.LatchSet = false;
    a.LatchArmed = armed != 0;
}

int ArchiveFailed()
{
    return TheArchive.LatchSet ? 1 : 0;
}

HANDLE CreateTargetFile(const char* path)
{
    if (OverwriteQueryFn query = OverwriteQuerySlot()) {
        HANDLE file = CreateForWriting(path, CREATE_NEW);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        if (GetLastError() != ERROR_FILE_EXISTS) {
            FailArchive(ARCHIVE_FAIL_CREATE, 0, 0, 0);
            return INVALID_HANDLE_VALUE;
        }
        if (query(path) == 0) {
            FailArchive(ARCHIVE_FAIL_DECLINED, 0, 0, 0);
            return INVALID_HANDLE_VALUE;
        }
    }
    HANDLE file = CreateForWriting(path, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        FailArchive(ARCHIVE_FAIL_CREATE, 0, 0, 0);
    return file;
}

std::uint8_t* ScrambleDirectoryRun(std::uint8_t* directory, std::int32_t records, int direction)
{
    std::uint8_t* run = DirectoryRecord(directory, records - 1);
    ScramblerReset(DIRECTORY_KEY);
    ScrambleBytes(run, records * ENTRY_RECORD_SIZE, direction);
    return run;
}

void CloseOutputArchive()
{
    ArchiveState& a = Archive();
    if (a.OutputCount > 0) {
        std::uint8_t* run = ScrambleDirectoryRun(OutputDirectory, a.OutputCount, SCRAMBLE);
        std::int32_t length = a.OutputCount * ENTRY_RECORD_SIZE;
        DWORD put = 0;
        bool written = WriteFile(a.OutputArchiveFile, run, static_cast<DWORD>(length), &put,
                                 nullptr) &&
                       put == static_cast<DWORD>(length);
        if (!written)
            FailArchive(ARCHIVE_FAIL_WRITE, a.RunningDataOffset, length, 0);
        SettleLatch(written);
    }
    CloseFile(a.OutputArchiveFile);
}

void CloseArchive(HANDLE file)
{
    ArchiveState& a = Archive();
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (file == a.InputArchiveFile)
        CloseFile(a.InputArchiveFile);
    else if (file == a.OutputArchiveFile)
        CloseOutputArchive();
}

void StartArchiveModule()
{
    ArchiveState& a = Archive();
    a.InputArchiveFile = INVALID_HANDLE_VALUE;
    a.ConcatTarget = INVALID_HANDLE_VALUE;
    a.OutputArchiveFile = INVALID_HANDLE_VALUE;
}

void ResetArchiveModule()
{
    ArchiveState& a = Archive();
    CloseFile(a.InputArchiveFile);
    CloseFile(a.OutputArchiveFile);
    CloseFile(a.ConcatTarget);
    std::memset(InputDirectory, 0, sizeof InputDirectory);
    std::memset(OutputDirectory, 0, sizeof OutputDirectory);
    a.InputCount = 0;
    a.InputEnd = 0;
    a.InputSigned = false;
    a.InputRunRecords = 0;
    a.OutputCount = 0;
    a.RunningDataOffset = 0;
    a.OpenStage = OPEN_STAGE_NOT_TRIED;
    a.LatchSet = false;
    a.LatchArmed = false;
    ArchiveReason = ArchiveFailure{};
    EmptyHookSlots();
}

// ---- the reason in words ------------------------------------------------

namespace {

// Words that only name the kind, for the kinds whose numbers add nothing a
// reader needs.
const char* PlainWords(ArchiveFailureKind kind)
{
    switch (kind) {
    case ARCHIVE_FAIL_NONE: return "no failure";
    case ARCHIVE_FAIL_OPEN: return "the file does not open";
    case ARCHIVE_FAIL_CREATE: return "the file could not be created";
    case ARCHIVE_FAIL_DECLINED: return "the file exists and was not to be replaced";
    case ARCHIVE_FAIL_NO_DIRECTORY: return "no glue archive directory found";
    case ARCHIVE_FAIL_INPUT_CLOSED: return "no input archive is open";
    case ARCHIVE_FAIL_OUTPUT_CLOSED: return "no output archive is open";
    case ARCHIVE_FAIL_NOT_FOUND: return "no entry of that name";
    case ARCHIVE_FAIL_NO_DESTINATION: return "no destination to extract to";
    case ARCHIVE_FAIL_DIRECTORY_FULL: return "the directory is full (31 records)";
    case ARCHIVE_FAIL_INLINE_FIRST:
        return "the first record cannot be inline: its first byte holds the record count";
    case ARCHIVE_FAIL_PATCH_REFUSED:
        return "a compressed entry copied as it is cannot be patched: the patch would "
               "rewrite its compressed stream";
    default: return nullptr;
    }
}

}  // namespace

std::int32_t ArchiveFailureText(const ArchiveFailure& reason, char* text, std::int32_t room)
{
    TextLine w{text, room, 0};
    Say(w, "");
    const char* plain = PlainWords(reason.kind);
    if (plain != nullptr) {
        Say(w, plain);
        return w.used;
    }
    switch (reason.kind) {
    case ARCHIVE_FAIL_READ:
        Say(w, "a read came up short at offset ");
        SayNumber(w, reason.offset);
        break;
    case ARCHIVE_FAIL_WRITE:
        Say(w, "a write came up short at offset ");
        SayNumber(w, reason.offset);
        break;
    case ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE:
        Say(w, "no glue archive directory found, neither at the end of the file nor before "
               "its signature (certificate table at offset ");
        SayNumber(w, reason.offset);
        Say(w, ")");
        break;
    case ARCHIVE_FAIL_INTO_SIGNATURE:
        Say(w, "its data (");
        SayNumber(w, reason.count);
        Say(w, " bytes at offset ");
        SayNumber(w, reason.offset);
        Say(w, ") runs past the end of the archive (");
        SayNumber(w, reason.limit);
        Say(w, " bytes) into the file's signature");
        break;
    case ARCHIVE_FAIL_OUT_OF_RANGE:
        if (reason.offset < 0) {
            Say(w, "negative data offset ");
            SayNumber(w, reason.offset);
        } else if (reason.count < 0) {
            Say(w, "negative stored size ");
            SayNumber(w, reason.count);
        } else {
            Say(w, "its data (");
            SayNumber(w, reason.count);
            Say(w, " bytes at offset ");
            SayNumber(w, reason.offset);
            Say(w, ") lies past the end of the file (");
            SayNumber(w, reason.limit);
            Say(w, " bytes)");
        }
        break;
    case ARCHIVE_FAIL_BAD_ARGUMENT:
        if (reason.count < 0) {
            Say(w, "a negative size (");
            SayNumber(w, reason.count);
            Say(w, ")");
        } else {
            Say(w, "no address to take ");
            SayNumber(w, reason.count);
            Say(w, " bytes from");
        }
        break;
    case ARCHIVE_FAIL_TOO_LARGE:
        Say(w, "adding ");
        SayNumber(w, reason.count);
        Say(w, " bytes at offset ");
        SayNumber(w, reason.offset);
        Say(w, " would take the archive past 2 GB");
        break;
    case ARCHIVE_FAIL_PATCH_INCOMPLETE:
        Say(w, "the patch was not written whole (no marker in the data, or the data "
               "ended before the patch)");
        break;
    case ARCHIVE_FAIL_DECOMPRESS:
    case ARCHIVE_FAIL_COMPRESS:
        Say(w, reason.kind == ARCHIVE_FAIL_DECOMPRESS
                   ? "the compressed data could not be decompressed: "
                   : "compressing the data failed: ");
        if (w.used < w.room - 1)
            w.used += StreamFailureText(StreamReason, w.text + w.used, w.room - w.used);
        break;
    default:
        Say(w, "an unknown failure");
        break;
    }
    return w.used;
}
