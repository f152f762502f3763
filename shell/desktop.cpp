// The active screensaver where Windows NT reads it: the user's desktop
// settings in the registry, beside system.ini's line.
#include "shell/shell.h"

#include <cstring>

namespace {

constexpr char DESKTOP_KEY[] = "Control Panel\\Desktop";

// What the value held before SetDesktopScreensaver wrote it, valid while
// Written is set.
SavedValue OldValue;
bool Written = false;

}  // namespace

int SetDesktopScreensaver(const char* path)
{
    Written = false;
    // The top bit of the version is set on Windows 9x, which reads
    // system.ini alone.
    if ((GetVersion() & 0x80000000u) != 0)
        return 1;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 0;
    LONG set = ReplaceValue(key, SCREENSAVER_NAME, REG_SZ, path, static_cast<DWORD>(std::strlen(path) + 1),
                            &OldValue);
    RegCloseKey(key);
    Written = set == ERROR_SUCCESS;
    return Written ? 1 : 0;
}

void RestoreDesktopScreensaver()
{
    HKEY key = nullptr;
    if (!Written || RegOpenKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    PutBackValue(key, &OldValue);
    RegCloseKey(key);
    Written = false;
}
