// user32 icons and cursors. Icons are tokens: a system
// icon's number, or a resource of the running program
// (hostwin/core/module.h) that exists.
#include "hostwin/core/module.h"

namespace {

constexpr std::uintptr_t SYSTEM_ICON_BASE = 0x20000;
constexpr std::uintptr_t PROGRAM_ICON_BASE = 0x30000;

HICON IconToken(std::uintptr_t base, LPCSTR name)
{
    std::uintptr_t id = IS_INTRESOURCE(name) ? reinterpret_cast<std::uintptr_t>(name) : 0xFFFF;
    return reinterpret_cast<HICON>(base + id * 4);
}

}  // namespace

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name)
{
    if (instance == nullptr)
        return IconToken(SYSTEM_ICON_BASE, name);
    std::uint32_t size = 0;
    if (FindResourceData(instance, RT_GROUP_ICON, name, &size) == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return IconToken(PROGRAM_ICON_BASE, name);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    return LoadIconA(instance, name);
}

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int, int, UINT)
{
    if (type != IMAGE_ICON) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return LoadIconA(instance, name);
}
