#include "scrambler/patch.h"

#include "base/bytes.h"
#include "base/in_register.h"
#include "scrambler/scrambler.h"

#include <cstring>

bool PatchActive = false;
bool PatchCompleted = false;

namespace {

// The marker's second half, computed where the compiler cannot see its
// value, so that it never joins the two halves into one 8-byte constant.
std::uint32_t SecondMarkerHalf()
{
    return Opaque(PATCH_MARKER_FIRST) + 1;
}

// The patch in hand: what is left of it, how it goes in, whether it goes
// on in the next chunk, and the position count. One record reached through
// one register (State): fixed addresses would cost the 32-bit installer a
// relocation at each use.
struct PatchState {
    std::uint8_t* Source;
    std::int32_t Remaining;
    PatchOptions Flags;
    bool Continues;
    std::int32_t Count;
};

PatchState ThePatch;

PatchState& State()
{
    return *InRegister(&ThePatch);
}

void CopyPatchBytes(PatchState& patch, std::uint8_t* destination, std::int32_t count)
{
    std::memcpy(destination, patch.Source, static_cast<std::size_t>(count));
    if (patch.Flags & PATCH_SCRAMBLE)
        ScrambleBytes(destination, count, SCRAMBLE);
    patch.Source += count;
    patch.Remaining -= count;
}

}  // namespace

PatchMarkerBytes PatchMarker()
{
    PatchMarkerBytes marker;
    WriteLe32(marker.data(), PATCH_MARKER_FIRST);
    WriteLe32(marker.data() + 4, SecondMarkerHalf());
    return marker;
}

int IsPatchMarker(const std::uint8_t* bytes)
{
    return ReadLe32(bytes) == PATCH_MARKER_FIRST && ReadLe32(bytes + 4) == SecondMarkerHalf();
}

void SetPatchSource(std::uint8_t* source, std::int32_t length, int scramble, PatchOptions options)
{
    if (scramble != 0)
        options |= PATCH_SCRAMBLE;
    if (options & PATCH_SCRAMBLE)
        options &= ~PATCH_KEEP_MARKER;
    std::int32_t least = (options & PATCH_STORE_OFFSET) ? 4 : 1;
    PatchState& patch = State();
    patch.Source = source;
    patch.Remaining = (source != nullptr && length >= least) ? length : 0;
    patch.Flags = options;
    PatchCompleted = false;
}

// A chunk is scanned for the marker at every position that leaves at least
// one byte after the marker in the same chunk. The position count adds up
// the chunk lengths until the marker turns up, then holds its offset, which
// the archive writer records as the entry's patch position.
int PatchHook(std::uint8_t* chunk, std::int32_t n)
{
    if (!PatchActive)
        return 1;
    PatchState& patch = State();
    if (patch.Continues) {
        if (patch.Remaining <= 0)
            return 1;
        // Scrambling continues the payload's stream: no reset here.
        std::int32_t k = patch.Remaining < n ? patch.Remaining : n;
        CopyPatchBytes(patch, chunk, k);
        if (patch.Remaining > 0)
            return 1;
        patch.Continues = false;
        PatchCompleted = true;
        return 0;
    }
    patch.Count += n;
    // Candidates are found by their first byte; memchr is much faster than
    // comparing the marker at every position.
    std::int32_t p = 0;
    for (;; ++p) {
        if (p > n - 9)
            return 1;
        const void* hit = std::memchr(chunk + p, PATCH_MARKER_FIRST & 0xFF, static_cast<std::size_t>(n - 8 - p));
        if (hit == nullptr)
            return 1;
        p = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - chunk);
        if (IsPatchMarker(chunk + p))
            break;
    }
    std::int32_t marker = patch.Count - (n - p);
    patch.Count = marker;
    if (patch.Remaining <= 0)
        return 1;
    std::int32_t room = n - p - PATCH_MARKER_SIZE;
    if (patch.Flags & PATCH_STORE_OFFSET)
        WriteLe32(patch.Source, static_cast<std::uint32_t>(marker + PATCH_MARKER_SIZE));
    int result = 1;
    std::int32_t k = room;
    if (patch.Remaining <= room) {
        k = patch.Remaining;
        PatchCompleted = true;
        result = 0;
    } else {
        patch.Continues = true;
    }
    if (!(patch.Flags & PATCH_KEEP_MARKER)) {
        std::memcpy(chunk + p, PARAM_BLOCK_MAGIC, 4);
        WriteLe32(chunk + p + 4, static_cast<std::uint32_t>(patch.Remaining));
    }
    if (patch.Flags & PATCH_SCRAMBLE)
        ScramblerReset(nullptr);
    CopyPatchBytes(patch, chunk + p + PATCH_MARKER_SIZE, k);
    return result;
}

void StartPatching(bool patching)
{
    PatchActive = patching;
    PatchCompleted = !patching;
    ResetPatchContinuation();
}

void StopPatching()
{
    PatchActive = false;
}

void ResetPatchContinuation()
{
    PatchState& patch = State();
    patch.Continues = false;
    patch.Count = 0;
}

void DiscardPatchSource()
{
    State().Remaining = 0;
}

std::int32_t PatchPosition()
{
    return State().Count;
}
