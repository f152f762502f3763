// Install paths in the Windows directory, their 8.3 forms, and the
// case-insensitive search that the uninstall entry and WinInit.Ini use.
#include "shell/shell.h"

#include "base/in_register.h"
#include "base/text.h"

#include <cstring>

namespace {

// The one path buffer that WindowsPath and ShortWindowsPath return.
char PathBuffer[SHELL_PATH_SIZE];

// What FindFirstFileA reports about a long name's file.
WIN32_FIND_DATAA FoundFile;

constexpr char FALLBACK_WINDOWS_DIRECTORY[] = "c:\\win95";

// Budget of the short-name test: 8 characters before a separator, and 4
// units after it, one of which the separator itself uses.
constexpr int SHORT_BASE_BUDGET = 8;
constexpr int SHORT_EXTENSION_BUDGET = 4;

bool IsNameCharacter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Bytes from the dot to 0x7F that are not name characters. The space, the
// hyphen and every byte of 0x80 and above are neither kind, so a name with
// any of them is long.
bool IsSeparator(unsigned char c)
{
    return c >= 0x2E && c <= 0x7F && !IsNameCharacter(c);
}

// Up to 8 name characters, optionally one separator and up to 3 more name
// characters. The empty name counts as short.
bool IsShortName(const char* name)
{
    int budget = SHORT_BASE_BUDGET;
    bool separatorSeen = false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        if (IsNameCharacter(*p)) {
            --budget;
        } else if (IsSeparator(*p) && !separatorSeen) {
            separatorSeen = true;
            budget = SHORT_EXTENSION_BUDGET - 1;
        } else {
            return false;
        }
        if (budget < 0)
            return false;
    }
    return true;
}

}  // namespace

int WindowsPathInto(char* out, const char* name, bool standIn)
{
    // GetWindowsDirectoryA answers the length it needs (NUL included) when
    // the directory does not fit; the buffer's content is then not a path.
    UINT length = GetWindowsDirectoryA(out, SHELL_PATH_SIZE);
    if (length == 0 && standIn) {
        std::memcpy(out, FALLBACK_WINDOWS_DIRECTORY, sizeof FALLBACK_WINDOWS_DIRECTORY);
        length = sizeof FALLBACK_WINDOWS_DIRECTORY - 1;
    }
    // No directory (0, which the unsigned test wraps round) or one that did
    // not fit: no path. An empty path rather than a cut one: a cut path
    // would name some other file, which the caller would then create, run
    // or register.
    std::size_t used = length;
    if (used - 1 >= SHELL_PATH_SIZE - 1) {
        out[0] = 0;
        return 0;
    }
    // The backslash goes in first (the directory left room for it); a
    // name that does not fit after it empties the buffer all the same.
    if (out[used - 1] != '\\')
        out[used++] = '\\';
    std::size_t nameLength = std::strlen(name);
    if (used + nameLength + 1 > SHELL_PATH_SIZE) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out + used, name, nameLength + 1);
    return 1;
}

char* WindowsPath(const char* name)
{
    WindowsPathInto(PathBuffer, name, true);
    return PathBuffer;
}

char* ShortWindowsPath(const char* name)
{
    // The alias is empty when the file system keeps none or when the name
    // found already is an 8.3 name (ABCDEF~1.SCR fails the test below but
    // is its own alias). The long form stands when the file is not there.
    if (!IsShortName(name)) {
        // The record's address once, for the call and the alias.
        WIN32_FIND_DATAA* found = InRegister(&FoundFile);
        HANDLE search = FindFirstFileA(WindowsPath(name), found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            if (found->cAlternateFileName[0] != 0)
                name = found->cAlternateFileName;
        }
    }
    return WindowsPath(name);
}

int FindNoCase(const char* text, const char* pattern)
{
    // Compared in place, without the lengths: at the text's end its NUL
    // differs from every character of the pattern, so no comparison reads
    // past it, and a pattern longer than the rest of the text is not found.
    for (const char* start = text;; ++start) {
        std::size_t i = 0;
        while (pattern[i] != '\0' && FoldAscii(start[i]) == FoldAscii(pattern[i]))
            ++i;
        if (pattern[i] == '\0')
            return static_cast<int>(start - text + 1);
        if (*start == '\0')
            return 0;
    }
}
