// user32 system metrics (the screen, from the desktop window's size, and
// the icon sizes) and system parameters: the screensaver switch.
//
// Windows keeps the switch in the user's desktop settings,
// HKEY_CURRENT_USER\Control Panel\Desktop, value ScreenSaveActive, a
// string "1" or "0"; SPIF_UPDATEINIFILE asks for it to be stored there.
#include "hostwin/core/machine.h"
#include "hostwin/hostwin.h"

#include <cstdio>

namespace {

constexpr char DESKTOP_KEY[] = "Control Panel\\Desktop";
constexpr char SCREENSAVE_VALUE[] = "ScreenSaveActive";
constexpr int SMALL_ICON_SIZE = 16;
constexpr int ICON_SIZE = 32;

char SpiEvent[128];

}  // namespace

BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni)
{
    // Asking for the switch reads the stored string, and the answer starts as TRUE, so a missing
    // key, a missing value or a value that is not REG_SZ all report the screensaver as active.
    if (action == SPI_GETSCREENSAVEACTIVE) {
        if (pvParam == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        BOOL active = TRUE;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            char value[8] = "";
            DWORD size = sizeof value;
            DWORD type = 0;
            if (RegQueryValueExA(key, SCREENSAVE_VALUE, nullptr, &type,
                                 reinterpret_cast<LPBYTE>(value), &size) == ERROR_SUCCESS &&
                type == REG_SZ)
                active = (value[0] == '1') ? TRUE : FALSE;
            RegCloseKey(key);
        }
        *static_cast<BOOL*>(pvParam) = active;
        return TRUE;
    }
    // Only the screensaver switch is handled, so any other action fails with
    // ERROR_INVALID_PARAMETER.
    if (action != SPI_SETSCREENSAVEACTIVE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The transcript line is written before any storing, so it appears even when
    // SPIF_UPDATEINIFILE is absent or the registry write fails. Any nonzero uiParam is written as
    // 1, so 5 gives "... SPI_SETSCREENSAVEACTIVE 1".
    std::snprintf(SpiEvent, sizeof SpiEvent, "SystemParametersInfo SPI_SETSCREENSAVEACTIVE %u",
                  uiParam != 0 ? 1u : 0u);
    RecordEvent(SpiEvent);
    if (!(winIni & SPIF_UPDATEINIFILE))
        return TRUE;
    HKEY key = nullptr;
    LONG error = RegCreateKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_SET_VALUE, nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) {
        const char* value = uiParam != 0 ? "1" : "0";
        // The size 2 counts the terminating NUL of "1" or "0".
        error = RegSetValueExA(key, SCREENSAVE_VALUE, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(value), 2);
        RegCloseKey(key);
    }
    // An error from either the create or the set call goes to the last error and makes the call
    // fail.
    if (error != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(error));
        return FALSE;
    }
    return TRUE;
}

// The screen size is the desktop window's rectangle. If GetWindowRect fails, the rectangle stays
// all zero and both sizes are 0. Any index not listed here also gives 0.
int WINAPI GetSystemMetrics(int index)
{
    RECT screen{0, 0, 0, 0};
    GetWindowRect(GetDesktopWindow(), &screen);
    switch (index) {
    case SM_CXSCREEN: return screen.right - screen.left;
    case SM_CYSCREEN: return screen.bottom - screen.top;
    case SM_CXICON:
    case SM_CYICON: return ICON_SIZE;
    case SM_CXSMICON:
    case SM_CYSMICON: return SMALL_ICON_SIZE;
    default: return 0;
    }
}
