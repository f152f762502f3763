// The active screensaver where Windows NT reads it: the user's desktop
// settings in the registry, beside system.ini's line.
#include "shell/shell.h"

#include <cstring>

namespace {

constexpr char DESKTOP_KEY[] = "Control Panel\\Desktop";
constexpr char SCREENSAVER_VALUE[] = "SCRNSAVE.EXE";

// What the value held before SetDesktopScreensaver wrote it.
LONG OldFound = ERROR_FILE_NOT_FOUND;
DWORD OldType = REG_SZ;
DWORD OldSize = 0;
BYTE OldData[SHELL_REGISTRY_SIZE];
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
    OldSize = sizeof OldData;
    OldFound = RegQueryValueExA(key, SCREENSAVER_VALUE, nullptr, &OldType, OldData, &OldSize);
    LONG set = RegSetValueExA(key, SCREENSAVER_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                              static_cast<DWORD>(std::strlen(path) + 1));
    RegCloseKey(key);
    Written = set == ERROR_SUCCESS;
    return Written ? 1 : 0;
}

void RestoreDesktopScreensaver()
{
    HKEY key = nullptr;
    if (!Written || RegOpenKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    if (OldFound == ERROR_SUCCESS)
        RegSetValueExA(key, SCREENSAVER_VALUE, 0, OldType, OldData, OldSize);
    else if (OldFound == ERROR_FILE_NOT_FOUND)
        RegDeleteValueA(key, SCREENSAVER_VALUE);
    RegCloseKey(key);
    Written = false;
}
