// A stand-in for the shell module until it lands: the same operations,
// kept simple. Built into the Windows installer only.
#include "shell/shell.h"

const char* SaverFileName = nullptr;

namespace {

char PathBuffer[MAX_PATH];
char RegistryBuffer[256];
char ExpandBuffer[256];
char CommandLine[384];

// Appends text behind the buffer's current string, stopping at size - 1 characters so the NUL
// always fits; with size 4 and "ab", appending "cde" leaves "abc".
void Append(char* buffer, int size, const char* text)
{
    int n = lstrlenA(buffer);
    while (*text != '\0' && n < size - 1)
        buffer[n++] = *text++;
    buffer[n] = '\0';
}

}  // namespace

char* WindowsPath(const char* name)
{
    // When Windows reports no directory, "c:\win95" stands in for it.
    if (GetWindowsDirectoryA(PathBuffer, MAX_PATH) == 0)
        lstrcpyA(PathBuffer, "c:\\win95");
    int n = lstrlenA(PathBuffer);
    // Adds the backslash unless the directory already ends in one; the n == 0 test keeps the index
    // from going before the buffer's start.
    if (n == 0 || PathBuffer[n - 1] != '\\')
        Append(PathBuffer, MAX_PATH, "\\");
    Append(PathBuffer, MAX_PATH, name);
    return PathBuffer;
}

char* ShortWindowsPath(const char* name)
{
    // Looks up the long path; when the file exists and has an alias, that alias replaces the name,
    // otherwise the name stays as given.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(WindowsPath(name), &found);
    if (search == INVALID_HANDLE_VALUE)
        return WindowsPath(name);
    FindClose(search);
    return WindowsPath(found.cAlternateFileName[0] != '\0' ? found.cAlternateFileName : name);
}

int FindNoCase(const char* text, const char* pattern)
{
    // The number of starting positions less one: a pattern longer than text makes n negative, so
    // the loop never runs and the result is 0.
    int n = lstrlenA(text) - lstrlenA(pattern);
    for (int s = 0; s <= n; ++s) {
        int i = 0;
        for (; pattern[i] != '\0'; ++i) {
            char a = text[s + i], b = pattern[i];
            // Adding 32 folds only the ASCII capitals to lower case; every other byte is compared
            // exact.
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
            if (a != b) break;
        }
        if (pattern[i] == '\0')
            return s + 1;
    }
    return 0;
}

int WriteMachineString(const char* key, const char* valueName, const char* text)
{
    HKEY opened;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &opened, nullptr) != ERROR_SUCCESS)
        return 0;
    LONG r = RegSetValueExA(opened, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            static_cast<DWORD>(lstrlenA(text) + 1));
    RegCloseKey(opened);
    return r == ERROR_SUCCESS ? 1 : 0;
}

int RegisterUninstall()
{
    if (SaverFileName == nullptr || SaverFileName[0] == '\0')
        return 0;
    char key[128], display[128], command[128];
    wsprintfA(key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\%s", SaverFileName);
    lstrcpynA(display, SaverFileName, 128);
    int n = lstrlenA(display);
    // Drops the last 4 characters, the extension with its dot: "Stars.scr" becomes "Stars", then
    // "Stars ScreenSaver".
    if (n > 4)
        display[n - 4] = '\0';
    if (FindNoCase(display, "screensaver") == 0 && FindNoCase(display, "screen saver") == 0)
        Append(display, 128, " ScreenSaver");
    // The result is that of the UninstallString write alone.
    WriteMachineString(key, "DisplayName", display);
    wsprintfA(command, "%s /U", WindowsPath(SaverFileName));
    return WriteMachineString(key, "UninstallString", command);
}

const char* ReadRegistryString(HKEY root, const char* subKey, const char* valueName)
{
    HKEY opened;
    if (RegOpenKeyA(root, subKey, &opened) != ERROR_SUCCESS)
        return nullptr;
    // The size starts as the buffer's capacity, so RegQueryValueExA fails on a value that does not
    // fit.
    DWORD type = 0, size = sizeof RegistryBuffer;
    LONG r = RegQueryValueExA(opened, valueName, nullptr, &type,
                              reinterpret_cast<BYTE*>(RegistryBuffer), &size);
    RegCloseKey(opened);
    if (r != ERROR_SUCCESS)
        return nullptr;
    if (type == REG_EXPAND_SZ) {
        ExpandEnvironmentStringsA(RegistryBuffer, ExpandBuffer, sizeof ExpandBuffer);
        lstrcpyA(RegistryBuffer, ExpandBuffer);
    }
    return RegistryBuffer;
}

int OpenDocument(const char* document)
{
    const char* dot = nullptr;
    for (const char* p = document; *p != '\0'; ++p)
        if (*p == '.') dot = p;
    if (dot == nullptr)
        return 0;
    // dot points at the last dot, so the key is the text from there on, such as ".txt", whose
    // default value names the class.
    const char* type = ReadRegistryString(HKEY_CLASSES_ROOT, dot, nullptr);
    if (type == nullptr)
        return 0;
    // The class name is copied out before the next read overwrites the registry buffer.
    lstrcpynA(CommandLine, type, 256);
    Append(CommandLine, sizeof CommandLine, "\\shell\\Open\\Command");
    const char* found = ReadRegistryString(HKEY_CLASSES_ROOT, CommandLine, nullptr);
    if (found == nullptr)
        return 0;
    char* command = RegistryBuffer;
    // at is the 1-based position of the '%', so command[at] is the '1', which becomes 's' for
    // wsprintfA to put document there.
    int at = FindNoCase(command, "%1");
    if (at != 0) {
        command[at] = 's';
        wsprintfA(CommandLine, command, document);
    } else {
        lstrcpyA(CommandLine, command);
        Append(CommandLine, sizeof CommandLine, " ");
        Append(CommandLine, sizeof CommandLine, document);
    }
    return WinExec(CommandLine, SW_SHOWNORMAL) >= 32 ? 1 : 0;
}

int QueryOpenCommand(const char*, char*)
{
    return 0;
}

int DeleteAtReboot(const char* existing, const char* newName)
{
    // A null newName asks for deletion; only the delay flag is passed.
    return MoveFileExA(existing, newName, MOVEFILE_DELAY_UNTIL_REBOOT);
}
