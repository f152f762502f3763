// The active screensaver where Windows NT reads it: the user's desktop
// settings in the registry, beside system.ini's line.
#include "shell/shell.h"

#include "base/in_register.h"

#include <cstring>

namespace {

constexpr char DESKTOP_KEY[] = "Control Panel\\Desktop";

// The module's state, in one record reached through a register
// (base/in_register.h): written is set while oldValue holds what the value
// held before SetDesktopScreensaver wrote it.
struct Desktop {
    bool written;
    SavedValue oldValue;
};
Desktop TheDesktop;

Desktop& Here()
{
    return *InRegister(&TheDesktop);
}

}  // namespace

int SetDesktopScreensaver(const char* path)
{
    Desktop& d = Here();
    d.written = false;
    // The top bit of the version is set on Windows 9x, which reads
    // system.ini alone.
    if ((GetVersion() & 0x80000000u) != 0)
        return 1;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 0;
    LONG set = ReplaceValue(key, SCREENSAVER_NAME, REG_SZ, path, static_cast<DWORD>(std::strlen(path) + 1),
                            &d.oldValue);
    RegCloseKey(key);
    d.written = set == ERROR_SUCCESS;
    return d.written ? 1 : 0;
}

void RestoreDesktopScreensaver()
{
    Desktop& d = Here();
    HKEY key = nullptr;
    if (!d.written || RegOpenKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    PutBackValue(key, &d.oldValue);
    RegCloseKey(key);
    d.written = false;
}
