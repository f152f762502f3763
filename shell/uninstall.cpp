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
// What DisplayName held before RegisterUninstall wrote it, to put back
// when the entry cannot be written whole.
BYTE OldDisplayName[SHELL_REGISTRY_SIZE];
// Set when the last RegisterUninstall made the key: RemoveNewUninstallEntry
// takes such a key away again, and only such a key.
bool UninstallKeyCreated = false;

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

LONG SetText(HKEY key, const char* valueName, const char* text)
{
    return RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

}  // namespace

int WriteMachineString(const char* key, const char* valueName, const char* text)
{
    HKEY opened = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &opened, nullptr) != ERROR_SUCCESS)
        return 0;
    LONG written = SetText(opened, valueName, text);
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

    // Whole or not at all: when UninstallString cannot be written (which
    // leaves it as it was), DisplayName gets back what it held, or goes
    // when it was not there; and a key made here goes. An old DisplayName
    // too long to keep stays overwritten with the new one.
    HKEY key = nullptr;
    DWORD disposition = 0;
    UninstallKeyCreated = false;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, UninstallKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return 0;
    DWORD oldType = REG_SZ;
    DWORD oldSize = sizeof OldDisplayName;
    LONG old = RegQueryValueExA(key, "DisplayName", nullptr, &oldType, OldDisplayName, &oldSize);
    int written = SetText(key, "DisplayName", DisplayName) == ERROR_SUCCESS ? 1 : 0;
    if (written != 0 && SetText(key, "UninstallString", UninstallCommand) != ERROR_SUCCESS) {
        written = 0;
        if (old == ERROR_SUCCESS)
            RegSetValueExA(key, "DisplayName", 0, oldType, OldDisplayName, oldSize);
        else if (old == ERROR_FILE_NOT_FOUND)
            RegDeleteValueA(key, "DisplayName");
    }
    RegCloseKey(key);
    if (written == 0) {
        if (disposition == REG_CREATED_NEW_KEY)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);
        return 0;
    }
    UninstallKeyCreated = disposition == REG_CREATED_NEW_KEY;
    return 1;
}

void RemoveNewUninstallEntry()
{
    if (UninstallKeyCreated)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);
    UninstallKeyCreated = false;
}
