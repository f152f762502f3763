// The running program's resources, and UTF-16 text turned into ANSI.
#include "hostwin/core/errors.h"
#include "hostwin/core/module.h"
#include "hostwin/hostwin.h"

#include <cstdint>

// A resource found: its data and size. A handle names a slot of a small
// ring of them, so that handles stay valid while a program looks up a few
// resources at a time.
struct HostResource {
    const std::uint8_t* data;
    std::uint32_t size;
};

namespace {

constexpr int RESOURCE_SLOTS = 16;
HostResource Resources[RESOURCE_SLOTS];
int NextSlot = 0;

}  // namespace

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    std::uint32_t size = 0;
    const std::uint8_t* data = FindResourceData(module != nullptr ? module : MainModule(), type, name, &size);
    if (data == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    HostResource& slot = Resources[NextSlot];
    NextSlot = (NextSlot + 1) % RESOURCE_SLOTS;
    slot = {data, size};
    return &slot;
}

HGLOBAL WINAPI LoadResource(HMODULE, HRSRC resource)
{
    return resource != nullptr ? const_cast<std::uint8_t*>(resource->data) : nullptr;
}

LPVOID WINAPI LockResource(HGLOBAL data)
{
    return data;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC resource)
{
    return resource != nullptr ? resource->size : 0;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int size,
                               LPCSTR defaultChar, LPBOOL usedDefaultChar)
{
    if (codePage != CP_ACP || flags != 0 || text == nullptr || length < -1 || length == 0 || size < 0 ||
        (size > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int count = length;
    if (count == -1) {
        count = 0;
        while (text[count] != 0)
            ++count;
        ++count;
    }
    if (size == 0)
        return count;
    if (count > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    char replacement = defaultChar != nullptr ? defaultChar[0] : '?';
    if (usedDefaultChar != nullptr)
        *usedDefaultChar = FALSE;
    for (int i = 0; i < count; ++i) {
        if (text[i] > 0xFF) {
            out[i] = replacement;
            if (usedDefaultChar != nullptr)
                *usedDefaultChar = TRUE;
        } else {
            out[i] = static_cast<char>(text[i]);
        }
    }
    return count;
}
