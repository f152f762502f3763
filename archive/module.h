// Inside the archive module: the state and helpers that the reader
// (archive/reader.cpp), the writer (archive/writer.cpp) and the transfer
// engine (archive/transfer.cpp) share, all defined in archive/module.cpp.
// The reader and the writer call what is here and never each other's
// internals, except that the writer copies entries through the reader's
// public lookups. Nothing outside archive/ includes this header; the
// module's users see archive/archive.h.
#pragma once

#include "archive/archive.h"
#include "base/in_register.h"

#include <cstdint>

// The module's state but for the two directories, as one record. A
// procedure that uses several of its fields reaches them through one
// register (Archive); fields at fixed addresses would cost the 32-bit
// installer a relocation at each use. One that uses a single field names
// it in TheArchive.
struct ArchiveState {
    // The input archive: its file (none when closed) and the number of
    // valid records in InputDirectory.
    HANDLE InputArchiveFile;
    std::int32_t InputCount;
    // Where the open input archive ends: the file's size, or, in a signed
    // PE file whose directory lies before the certificate table, the
    // position just after that directory. Entry data must lie before it.
    // 0 until an open succeeds. InputSigned tells the two cases apart.
    std::int64_t InputEnd;
    bool InputSigned;
    // The records in the directory run whose record 0 showed the magic (0
    // when none did); a sound directory counts exactly these.
    std::int32_t InputRunRecords;
    // How far the last OpenInputArchive got (InputOpenStage), and the
    // concatenation target of ExtractEntry (none when closed).
    std::int32_t OpenStage;
    HANDLE ConcatTarget;
    // The output archive: its file, the number of records added to
    // OutputDirectory and the file position for the next entry's data.
    HANDLE OutputArchiveFile;
    std::int32_t OutputCount;
    std::int32_t RunningDataOffset;
    // The failure latch and whether it is armed.
    bool LatchSet;
    bool LatchArmed;
};

extern ArchiveState TheArchive;

inline ArchiveState& Archive()
{
    return *InRegister(&TheArchive);
}

// The directories of the input and the output archive: record k in slot
// 31 - k.
extern std::uint8_t InputDirectory[DIRECTORY_BYTES];
extern std::uint8_t OutputDirectory[DIRECTORY_BYTES];

// Every failure of a latching operation passes through here: sets the
// latch when armed and result is 0. Returns result.
int SettleLatch(int result);

// Every failure passes through here where it is detected, before its
// result reaches SettleLatch: keeps kind, offset, count and limit in
// ArchiveReason (archive/failure.h), replacing an older reason. Returns 0.
//
// The installer program says only that its file is damaged or that the
// installation failed, never why, so its copy of the library is built
// with SAVERPACK_NO_FAILURE_REASONS: a failure then keeps no reason, and
// its callers compute none (1.3 KB of the 32-bit program's code).
#if defined(SAVERPACK_NO_FAILURE_REASONS)
inline int FailArchive(ArchiveFailureKind, std::int64_t, std::int64_t, std::int64_t)
{
    return 0;
}
#else
int FailArchive(ArchiveFailureKind kind, std::int64_t offset, std::int64_t count,
                std::int64_t limit);
#endif

// The hook slots as the module empties them and reads them before a call:
// EmptyHookSlots empties all three, EmptyOverwriteQuery that one alone. A
// build that never calls them (SAVERPACK_NO_FILE_HOOKS) reads them as empty
// and has nothing to empty, so that all of it folds away.
#if defined(SAVERPACK_NO_FILE_HOOKS)
inline void EmptyHookSlots() {}
inline void EmptyOverwriteQuery() {}
inline OverwriteQueryFn OverwriteQuerySlot() { return nullptr; }
inline BeforeFileHookFn BeforeFileHookSlot() { return nullptr; }
inline AfterFileHookFn AfterFileHookSlot() { return nullptr; }
#else
void EmptyHookSlots();
inline void EmptyOverwriteQuery() { OverwriteQuery = nullptr; }
inline OverwriteQueryFn OverwriteQuerySlot() { return OverwriteQuery; }
inline BeforeFileHookFn BeforeFileHookSlot() { return BeforeFileHook; }
inline AfterFileHookFn AfterFileHookSlot() { return AfterFileHook; }
#endif

// The 40 bytes of record index in a directory of slots.
inline std::uint8_t* DirectoryRecord(std::uint8_t* directory, std::int32_t index)
{
    return directory + (DIRECTORY_SLOTS - 1 - index) * ENTRY_RECORD_SIZE;
}

// Scrambles (direction SCRAMBLE) or unscrambles the last records slots of
// directory as one run, from a fresh reset with DIRECTORY_KEY, as a
// directory is stored. Returns the run's first byte.
std::uint8_t* ScrambleDirectoryRun(std::uint8_t* directory, std::int32_t records, int direction);

// 1 when name, cut to 16 characters, equals the record's stored name,
// ASCII letters compared without regard to case. Never reads past the
// record's name field.
int NameMatches(const std::uint8_t* record, const char* name);

// Writes name into the record's name field: at most 16 characters, the
// rest of the field NUL-filled.
void PutRecordName(std::uint8_t* record, const char* name);

// Positions the input file at the record's data after checking that the
// data lies within the input archive: dataOffset and storedSize not
// negative and their sum not past InputEnd. Returns 1, or 0 when the
// record is not sound (ARCHIVE_FAIL_OUT_OF_RANGE, or
// ARCHIVE_FAIL_INTO_SIGNATURE when the data would run into a signed file's
// certificate table) or the file cannot be positioned (ARCHIVE_FAIL_READ).
int SeekToEntryData(const std::uint8_t* record);

// Writes the output directory and closes the output file (CloseArchive of
// the output archive); a short write is ARCHIVE_FAIL_WRITE.
void CloseOutputArchive();

// Closes a file when it is open and marks it none.
void CloseFile(HANDLE& file);
