// The uninstall entry: the screensaver's line in the system's list of
// installed software, and the command that removes it again.
#include "shell/shell.h"

#include <cstring>

const char* SaverFileName = nullptr;

namespace {

// The key name and the two value texts. All three are built before
// anything is written, so that a name too long for them leaves no entry
// at all rather than one that cannot be removed.
char UninstallKey[SHELL_TEXT_SIZE];
char DisplayName[SHELL_TEXT_SIZE];
char UninstallCommand[SHELL_TEXT_SIZE];

constexpr char UNINSTALL_ROOT[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";
constexpr char SAVER_SUFFIX[] = " ScreenSaver";
constexpr char UNINSTALL_ARGUMENT[] = " /U";
// A file name's extension with its dot, taken off for the display name.
constexpr std::size_t EXTENSION_LENGTH = 4;

// Joins the firstLength characters of first and the string second into out
// (SHELL_TEXT_SIZE bytes); first may be out itself. Returns 1, or 0 with out
// empty when they do not fit.
int JoinText(char* out, const char* first, std::size_t firstLength, const char* second)
{
    std::size_t secondLength = std::strlen(second);
    if (firstLength + secondLength + 1 > SHELL_TEXT_SIZE) {
        out[0] = 0;
        return 0;
    }
    if (out != first)
        std::memcpy(out, first, firstLength);
    std::memcpy(out + firstLength, second, secondLength + 1);
    return 1;
}

}  // namespace

int WriteMachineString(const char* key, const char* valueName, const char* text)
{
    HKEY opened = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &opened, nullptr) != ERROR_SUCCESS)
        return 0;
    LONG written = RegSetValueExA(opened, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                  static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(opened);
    return written == ERROR_SUCCESS ? 1 : 0;
}

int RegisterUninstall()
{
    // Without a name the key would be the UnInstall key itself.
    if (SaverFileName == nullptr || SaverFileName[0] == 0)
        return 0;
    std::size_t nameLength = std::strlen(SaverFileName);
    if (!JoinText(UninstallKey, UNINSTALL_ROOT, sizeof UNINSTALL_ROOT - 1, SaverFileName))
        return 0;

    std::size_t displayLength = nameLength > EXTENSION_LENGTH ? nameLength - EXTENSION_LENGTH : nameLength;
    if (!JoinText(DisplayName, SaverFileName, displayLength, ""))
        return 0;
    if (FindNoCase(DisplayName, "screensaver") == 0 && FindNoCase(DisplayName, "screen saver") == 0) {
        if (!JoinText(DisplayName, DisplayName, displayLength, SAVER_SUFFIX))
            return 0;
    }

    // The long path, even where system.ini holds the short one: the command
    // names the file that the user sees.
    const char* path = WindowsPath(SaverFileName);
    if (path[0] == 0 || !JoinText(UninstallCommand, path, std::strlen(path), UNINSTALL_ARGUMENT))
        return 0;

    WriteMachineString(UninstallKey, "DisplayName", DisplayName);
    return WriteMachineString(UninstallKey, "UninstallString", UninstallCommand);
}
