// The archive module's failure reason: why the last failed operation of the
// reader, the writer or the transfer engine failed.
//
// An operation that fails still returns 0 (or none), and the latch works
// as archive/archive.h says; in addition, the one place that detects the
// failure keeps its reason in ArchiveReason, fixed module storage: the kind,
// the offset where it happened and the counts that the kind needs. Each
// failure sets it once, at the innermost place that sees it (an extraction
// whose stream fails keeps ARCHIVE_FAIL_DECOMPRESS, not a reason of its
// own). The reason stays until the next failure replaces it or
// ResetArchiveModule empties it: a success leaves it alone, and an operation
// refused because the latch is set keeps the reason of the failure that set
// the latch. Lookups that answer "none" (FindEntry, EntryStoredSize, ...)
// are answers, not failures, and set nothing.
//
// Offsets are file offsets in the archive (or in the file named by the
// kind) unless the kind says otherwise. Callers that show text take it from
// ArchiveFailureText and never work the reason out again from the file.
// Single-threaded, like the rest of the module; nothing is allocated.
#pragma once

#include <cstdint>

// What went wrong, one value per kind of place that detects a failure.
enum ArchiveFailureKind : std::int32_t {
    ARCHIVE_FAIL_NONE = 0,
    // A file did not open for reading (the input archive, an added file),
    // or the program's own path was not available.
    ARCHIVE_FAIL_OPEN,
    // CreateTargetFile could not create its file.
    ARCHIVE_FAIL_CREATE,
    // CreateTargetFile found the file and OverwriteQuery answered 0.
    ARCHIVE_FAIL_DECLINED,
    // A read came up short or a file could not be positioned or measured
    // at offset (from the start of the data being moved for a transfer).
    ARCHIVE_FAIL_READ,
    // A write took fewer bytes than handed to it at offset (in the
    // destination, from the start of the data being moved for a transfer).
    ARCHIVE_FAIL_WRITE,
    // No directory at the end of the input archive (none shows the magic,
    // or its count exceeds the records found); offset is where the search
    // began.
    ARCHIVE_FAIL_NO_DIRECTORY,
    // The file is a signed PE image (its security directory covers exactly
    // the end of the file), and no directory was found at the end of the
    // file nor right before the certificate table; offset is where the
    // certificate table starts.
    ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE,
    // The operation needs an open input archive, or an open output archive.
    ARCHIVE_FAIL_INPUT_CLOSED,
    ARCHIVE_FAIL_OUTPUT_CLOSED,
    // No record of that name (and kind) in the directory searched.
    ARCHIVE_FAIL_NOT_FOUND,
    // An extraction with no concatenation target and no path.
    ARCHIVE_FAIL_NO_DESTINATION,
    // The record's data does not lie within the input file: offset is its
    // dataOffset, count its storedSize, limit the file's size.
    ARCHIVE_FAIL_OUT_OF_RANGE,
    // As ARCHIVE_FAIL_OUT_OF_RANGE in a signed file, whose archive ends
    // before the certificate table: limit is where the archive ends.
    ARCHIVE_FAIL_INTO_SIGNATURE,
    // The output directory already holds 31 records.
    ARCHIVE_FAIL_DIRECTORY_FULL,
    // Record 0 cannot be inline: its first byte holds the count.
    ARCHIVE_FAIL_INLINE_FIRST,
    // A size argument (count) is negative, or count bytes were asked for
    // from no address.
    ARCHIVE_FAIL_BAD_ARGUMENT,
    // count more bytes at offset would take the archive to 2 GB or past it.
    ARCHIVE_FAIL_TOO_LARGE,
    // A raw copy of a compressed entry with the patch hook: patching would
    // rewrite bytes of the compressed stream.
    ARCHIVE_FAIL_PATCH_REFUSED,
    // A patching transfer ended without the whole patch written; offset is
    // the patch hook's position count.
    ARCHIVE_FAIL_PATCH_INCOMPLETE,
    // The stream failed: its own reason is in StreamReason (codec/stream.h),
    // which keeps it until the next stream starts; offset is the stream's.
    ARCHIVE_FAIL_DECOMPRESS,
    ARCHIVE_FAIL_COMPRESS,
};

struct ArchiveFailure {
    ArchiveFailureKind kind;
    std::int64_t offset;
    std::int64_t count;  // a size, as the kind says
    std::int64_t limit;  // a bound, as the kind says
};

// The reason of the last failure; kind ARCHIVE_FAIL_NONE when there was
// none since ResetArchiveModule.
extern ArchiveFailure ArchiveReason;

// Writes reason in words into text (room bytes, cut to fit, NUL-terminated
// when room > 0), for example "its data (100 bytes at offset 200) lies past
// the end of the file (260 bytes)"; every kind has its own words, and the
// stream kinds add StreamReason's words. Returns the number of characters
// written.
std::int32_t ArchiveFailureText(const ArchiveFailure& reason, char* text, std::int32_t room);
