// The running program's module and its resources.
//
// A host program carries its resources as the compiled resource file
// (.res) of its resource script, embedded by the build between the
// symbols hostwin_resources_begin and hostwin_resources_end
// (hostwin_add_resources in CMake). A .res file is a sequence of
// resources, each a header and its data, both padded to four bytes:
//
//   DWORD dataSize, DWORD headerSize,
//   type and name: each 0xFFFF and a 16-bit number, or a UTF-16 string,
//   padding to four bytes, DWORD dataVersion, WORD memoryFlags,
//   WORD language, DWORD version, DWORD characteristics
//
// The first resource is an empty one that marks the format.
#include "hostwin/core/module.h"
#include "base/text.h"

extern "C" {
// Weak: a program without resources links without them.
extern const unsigned char hostwin_resources_begin[] __attribute__((weak));
extern const unsigned char hostwin_resources_end[] __attribute__((weak));
}

namespace {

// The running program's module handle: where a 32-bit program is loaded.
constexpr std::uintptr_t MAIN_MODULE = 0x400000;

std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Whether the type or name at p (within end) is the wanted one, which is
// a number or a name compared without regard to case. *next is set past
// it; false also when it runs past end.
bool MatchId(const std::uint8_t* p, const std::uint8_t* end, LPCSTR wanted, const std::uint8_t** next,
             bool* matches)
{
    if (end - p < 2)
        return false;
    if (Le16(p) == 0xFFFF) {
        if (end - p < 4)
            return false;
        *next = p + 4;
        *matches = IS_INTRESOURCE(wanted) &&
                   Le16(p + 2) == static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(wanted));
        return true;
    }
    bool same = !IS_INTRESOURCE(wanted);
    std::size_t i = 0;
    for (;; ++i) {
        if (end - p < 2)
            return false;
        std::uint16_t c = Le16(p);
        p += 2;
        if (c == 0)
            break;
        if (same && (wanted[i] == '\0' || c > 0x7F || FoldAscii(static_cast<char>(c)) != FoldAscii(wanted[i])))
            same = false;
    }
    if (same && wanted[i] != '\0')
        same = false;
    *next = p;
    *matches = same;
    return true;
}

}  // namespace

CommonControlsHook RegisterCommonControls = nullptr;

HMODULE MainModule()
{
    return reinterpret_cast<HMODULE>(MAIN_MODULE);
}

const std::uint8_t* FindResourceData(HMODULE module, LPCSTR type, LPCSTR name, std::uint32_t* size)
{
    if (module != MainModule() || hostwin_resources_begin == nullptr ||
        hostwin_resources_end == nullptr)
        return nullptr;
    const std::uint8_t* p = hostwin_resources_begin;
    const std::uint8_t* end = hostwin_resources_end;
    while (end - p >= 8) {
        std::uint32_t dataSize = Le32(p);
        std::uint32_t headerSize = Le32(p + 4);
        if (headerSize < 16 || headerSize > static_cast<std::uint32_t>(end - p) ||
            dataSize > static_cast<std::uint32_t>(end - p) - headerSize)
            return nullptr;
        const std::uint8_t* header = p + 8;
        const std::uint8_t* headerEnd = p + headerSize;
        const std::uint8_t* after = nullptr;
        bool typeMatches = false;
        bool nameMatches = false;
        if (!MatchId(header, headerEnd, type, &after, &typeMatches) ||
            !MatchId(after, headerEnd, name, &after, &nameMatches))
            return nullptr;
        const std::uint8_t* data = p + headerSize;
        if (typeMatches && nameMatches) {
            *size = dataSize;
            return data;
        }
        std::uint32_t step = headerSize + ((dataSize + 3) & ~3u);
        if (step > static_cast<std::uint32_t>(end - p))
            break;
        p += step;
    }
    return nullptr;
}
