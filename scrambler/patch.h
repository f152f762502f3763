// In-stream parameter patching.
//
// Entry data may reserve room for parameters: the 8-byte patch marker
// "1ULG" "2ULG" followed by room for the parameter bytes. While the
// transfer engine copies such data with XFER_PATCH, PatchHook runs over
// every chunk, finds the first marker and writes a parameter block in its
// place: the marker becomes the header "3U3G" + the patch length, and the
// patch bytes follow it (scrambled under the default key on request). The
// data keeps its length.
//
// There is one pending patch at a time. It serves one transfer at most: the
// transfer engine and the archive operations discard it when they finish.
#pragma once

#include <array>
#include <cstdint>

// The marker's first half "1ULG" read little-endian; the second half,
// "2ULG", is that plus 1. The 8 bytes never lie together in a program built
// from this library: a screensaver that links it would otherwise carry a
// second marker (as data, or on x86-64 as one 8-byte constant in its code)
// that the installer's patcher could take for the one its author put
// there. So the whole marker exists only at run time, and comparisons go
// half by half.
constexpr std::uint32_t PATCH_MARKER_FIRST = 0x474C5531;
constexpr std::int32_t PATCH_MARKER_SIZE = 8;

using PatchMarkerBytes = std::array<std::uint8_t, PATCH_MARKER_SIZE>;

// The marker's 8 bytes, put together at run time.
PatchMarkerBytes PatchMarker();

// 1 when the 8 bytes at bytes are the marker, else 0.
int IsPatchMarker(const std::uint8_t* bytes);

using PatchOptions = std::uint32_t;
// Before the patch bytes are copied, the payload's offset in the data
// (marker offset + 8) is written little-endian over the first 4 patch bytes.
constexpr PatchOptions PATCH_STORE_OFFSET = 0x1;
// The payload is scrambled under the default key, as one stream even when
// it is written in pieces; implies the header (cancels PATCH_KEEP_MARKER).
constexpr PatchOptions PATCH_SCRAMBLE = 0x2;
// The marker stays and no header is written; the payload still begins 8
// bytes after the marker.
constexpr PatchOptions PATCH_KEEP_MARKER = 0x10000;

// Set by StartPatching exactly when a transfer patches; cleared by
// StopPatching. PatchHook scans only while it is set. Read-only outside
// this module: the patcher's state changes only through its procedures.
extern bool PatchActive;
// Cleared by StartPatching for a patching transfer and set for any other;
// cleared by SetPatchSource and set by PatchHook once the whole patch is
// written. A patching transfer that ends with it clear fails.
extern bool PatchCompleted;

// Starts the patching of one transfer: patching says whether it patches.
// Sets PatchActive to patching and PatchCompleted to its opposite, and
// clears the continuation (ResetPatchContinuation).
void StartPatching(bool patching);

// Ends the scan of this transfer (its data hook returned 0): PatchActive
// is cleared, so PatchHook passes the remaining chunks untouched.
void StopPatching();

// Names the next patch: length bytes at source (read when the marker
// passes, not now), scramble nonzero adds PATCH_SCRAMBLE. Clears
// PatchCompleted. A length below 1, or below 4 with PATCH_STORE_OFFSET
// (whose offset would not fit), leaves no patch pending, so the transfer
// that was to patch fails instead of writing past the source.
void SetPatchSource(std::uint8_t* source, std::int32_t length, int scramble, PatchOptions options);

// The data hook of a transfer with XFER_PATCH: scans chunk (n bytes) for
// the marker while PatchActive is set and writes the pending patch there.
// Returns 0 once the whole patch has been written (PatchCompleted is then
// set), 1 to be called with the next chunk. A marker is found only when at
// least one byte follows it in its own chunk. A payload cut at a chunk's end
// continues at the start of the next chunk, and of as many chunks after it
// as it needs; it never writes past a chunk.
int PatchHook(std::uint8_t* chunk, std::int32_t n);

// Clears the continuation state: the continuation flag, and the position
// count to 0. The transfer engine does this at the start of every transfer.
void ResetPatchContinuation();

// Drops the pending patch (no bytes remain to be written).
void DiscardPatchSource();

// The position count: the total length of the chunks scanned in this
// transfer, or, once the marker was found, the marker's offset. It only
// reads (pure): a call whose value goes unused, as where a build keeps no
// failure reasons (archive/module.h), is left out.
[[gnu::pure]] std::int32_t PatchPosition();
