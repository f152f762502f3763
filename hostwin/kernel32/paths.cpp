// kernel32 path calls: the Windows and temporary directories as the
// sandbox configures them, 8.3 aliases, file searches and environment
// strings.
#include "hostwin/core/errors.h"
#include "hostwin/core/handles.h"
#include "hostwin/core/machine.h"
#include "hostwin/core/sandbox.h"
#include "hostwin/core/short_names.h"
#include "hostwin/core/syscalls.h"
#include "hostwin/hostwin.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// These are used when the sandbox sets no WindowsDirectory or TempDirectory key.
constexpr char DEFAULT_WINDOWS_DIRECTORY[] = "C:\\WINDOWS";
constexpr char DEFAULT_TEMP_DIRECTORY[] = "C:\\WINDOWS\\TEMP";

// 1601-01-01 to 1970-01-01 in 100-nanosecond intervals.
constexpr unsigned long long FILETIME_UNIX_EPOCH = 116444736000000000ull;

// These are shared scratch buffers: each call leaves its result here, and a later call overwrites
// it. DirectoryText has room past MAX_PATH for the separator and terminator that GetTempPathA may
// add.
char DirectoryText[MAX_PATH + 2];
char HostPathText[PATH_MAX];
char ShortPathText[PATH_MAX];
char WindowsPrefix[PATH_MAX];
char VariableValue[MAX_PATH + 2];
char ExpandedText[32768];

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The configured directory, or the default when the key is absent. An
// empty text means the machine reports none.
void ConfiguredDirectory(const char* key, const char* fallback)
{
    // The setting is read with MAX_PATH as its size. When the key is absent, the fallback is
    // copied together with its terminator.
    if (!MachineSetting("Machine", key, std::strlen(key), DirectoryText, MAX_PATH))
        std::memcpy(DirectoryText, fallback, std::strlen(fallback) + 1);
}

// Copies text into buffer when it fits with its terminator: returns its
// length then, else the size needed. The A calls of kernel32 that report a
// path all answer this way.
DWORD CopyPathResult(const char* text, char* buffer, DWORD size)
{
    // For example, C:\WINDOWS is 10 bytes: a size of 11 copies it and returns 10, while a size of
    // 10 copies nothing and returns 11.
    std::size_t length = std::strlen(text);
    if (buffer == nullptr || length + 1 > size)
        return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, text, length + 1);
    return static_cast<DWORD>(length);
}

// The value of environment variable name (length bytes) in VariableValue.
bool LookupVariable(const char* name, std::size_t length)
{
    if (length == 0)
        return false;
    // An Environment setting takes precedence. Only when it is absent are the five names below
    // derived from the configured directories.
    if (MachineSetting("Environment", name, length, VariableValue, sizeof VariableValue))
        return true;
    auto is = [&](const char* known) {
        if (std::strlen(known) != length)
            return false;
        for (std::size_t i = 0; i < length; ++i) {
            char a = name[i];
            char b = known[i];
            // Letters match by folding bit 0x20, and a NUL inside the name's span makes the names
            // unequal.
            if ((a | 0x20) != (b | 0x20) || (a == '\0'))
                return false;
        }
        return true;
    };
    bool windows = is("SystemRoot") || is("windir");
    bool drive = is("SystemDrive");
    bool temp = is("TEMP") || is("TMP");
    if (!windows && !drive && !temp)
        return false;
    if (temp)
        ConfiguredDirectory("TempDirectory", DEFAULT_TEMP_DIRECTORY);
    else
        ConfiguredDirectory("WindowsDirectory", DEFAULT_WINDOWS_DIRECTORY);
    std::size_t valueLength = std::strlen(DirectoryText);
    if (valueLength == 0)
        return false;
    if (drive) {
        if (valueLength < 2 || DirectoryText[1] != ':')
            return false;
        valueLength = 2;
    } else if (valueLength > 3 && IsSeparator(DirectoryText[valueLength - 1])) {
        --valueLength;
    }
    std::memcpy(VariableValue, DirectoryText, valueLength);
    VariableValue[valueLength] = '\0';
    return true;
}

void FileTimeOf(const struct timespec& time, FILETIME* out)
{
    // For example, tv_sec 1 and tv_nsec 500 give FILETIME_UNIX_EPOCH plus 10000005 ticks. The
    // 64-bit count is then split into its low and high halves.
    unsigned long long ticks = FILETIME_UNIX_EPOCH +
                               static_cast<unsigned long long>(time.tv_sec) * 10000000ull +
                               static_cast<unsigned long long>(time.tv_nsec) / 100;
    out->dwLowDateTime = static_cast<DWORD>(ticks);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// The last component of a host path and the folder before it.
const char* SplitHostPath(char* path, const char** folder)
{
    // Splits the path in place by writing a NUL over the last slash: /a/b gives folder /a and name
    // b, /b gives folder / and name b, and b gives folder . and name b.
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        *folder = ".";
        return path;
    }
    if (slash == path) {
        *folder = "/";
        return path + 1;
    }
    *slash = '\0';
    *folder = path;
    return slash + 1;
}

}  // namespace

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    ConfiguredDirectory("WindowsDirectory", DEFAULT_WINDOWS_DIRECTORY);
    // An empty configured value means the machine has no Windows directory, which is reported as
    // ERROR_PATH_NOT_FOUND.
    if (DirectoryText[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return CopyPathResult(DirectoryText, buffer, size);
}

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer)
{
    ConfiguredDirectory("TempDirectory", DEFAULT_TEMP_DIRECTORY);
    std::size_t length = std::strlen(DirectoryText);
    if (length == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // A trailing backslash is added when missing, so the default is reported as C:\WINDOWS\TEMP\:
    // 16 bytes, needing a size of 17.
    if (!IsSeparator(DirectoryText[length - 1])) {
        DirectoryText[length] = '\\';
        DirectoryText[length + 1] = '\0';
    }
    return CopyPathResult(DirectoryText, buffer, size);
}

DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size)
{
    if (longPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (longPath[0] == '\0') {
        SetLastError(ERROR_BAD_PATHNAME);
        return 0;
    }
    std::size_t inLength = std::strlen(longPath);
    // The input is bounded by the prefix buffer, because every prefix copied later is a leading
    // part of the input.
    if (inLength >= sizeof WindowsPrefix) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    // The drive and the separators are copied as written; each component
    // is looked up through the Windows path up to it and replaced by its
    // alias or by its name as the folder spells it.
    std::size_t in = 0;
    std::size_t out = 0;
    // A leading drive such as C: is copied as written, and scanning starts after it.
    if (((longPath[0] | 0x20) >= 'a' && (longPath[0] | 0x20) <= 'z') && longPath[1] == ':')
        in = 2;
    std::memcpy(ShortPathText, longPath, in);
    out = in;
    while (longPath[in] != '\0') {
        if (IsSeparator(longPath[in])) {
            ShortPathText[out++] = longPath[in++];
            continue;
        }
        std::size_t start = in;
        while (longPath[in] != '\0' && !IsSeparator(longPath[in]))
            ++in;
        std::size_t length = in - start;
        const char* piece = longPath + start;
        // The components . and .. are copied without any lookup.
        if ((length == 1 && piece[0] == '.') || (length == 2 && piece[0] == '.' && piece[1] == '.')) {
            std::memcpy(ShortPathText + out, piece, length);
            out += length;
            continue;
        }
        // The Windows path up to and including this component, such as C:\Dir for the second
        // component of C:\Dir\File, is mapped to a host path that must exist.
        std::memcpy(WindowsPrefix, longPath, in);
        WindowsPrefix[in] = '\0';
        unsigned mapError = 0;
        struct stat info;
        if (!MapWindowsPath(WindowsPrefix, HostPathText, sizeof HostPathText, &mapError) ||
            HostSys.stat(HostPathText, &info) != 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        const char* folder = nullptr;
        const char* name = SplitHostPath(HostPathText, &folder);
        char alias[13];
        ShortAliasOf(folder, name, alias);
        // An empty alias means the component has none, so the name as the host folder spells it is
        // used instead.
        const char* chosen = alias[0] != '\0' ? alias : name;
        std::size_t chosenLength = std::strlen(chosen);
        // Leaves room for the rest of the input at its own length, plus the terminator.
        if (out + chosenLength + (inLength - in) >= sizeof ShortPathText) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
        std::memcpy(ShortPathText + out, chosen, chosenLength);
        out += chosenLength;
    }
    ShortPathText[out] = '\0';
    return CopyPathResult(ShortPathText, shortPath, size);
}

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA data)
{
    // Only one named file is looked up, and a pattern containing * or ? is refused rather than
    // searched.
    if (fileName == nullptr || data == nullptr || std::strpbrk(fileName, "*?") != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::size_t length = std::strlen(fileName);
    unsigned mapError = 0;
    if (!MapWindowsPath(fileName, HostPathText, sizeof HostPathText, &mapError)) {
        SetLastError(mapError);
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    if (HostSys.stat(HostPathText, &info) != 0) {
        SetLastError(errno == ENOENT ? MissingFileError(HostPathText) : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // This is checked after stat, so a missing path reports the stat error. An existing path that
    // ends in a separator, or a bare drive such as C:, is reported as not found.
    if (length == 0 || IsSeparator(fileName[length - 1]) ||
        (length == 2 && fileName[1] == ':')) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    HandleSlot* slot = AllocateHandle(HandleKind::Find, &handle);
    if (slot == nullptr) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    // Zeroing first keeps cFileName terminated and leaves a directory's size at 0.
    std::memset(data, 0, sizeof *data);
    // Directories get FILE_ATTRIBUTE_DIRECTORY and other files FILE_ATTRIBUTE_ARCHIVE. READONLY is
    // added when the owner's write bit is clear.
    data->dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(info.st_mode & S_IWUSR))
        data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    FileTimeOf(info.st_ctim, &data->ftCreationTime);
    FileTimeOf(info.st_atim, &data->ftLastAccessTime);
    FileTimeOf(info.st_mtim, &data->ftLastWriteTime);
    if (!S_ISDIR(info.st_mode)) {
        auto size = static_cast<unsigned long long>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size);
    }
    const char* folder = nullptr;
    const char* name = SplitHostPath(HostPathText, &folder);
    std::size_t nameLength = std::strlen(name);
    // A name of MAX_PATH bytes or more is cut to MAX_PATH - 1, so the zeroed last byte stays its
    // terminator.
    if (nameLength >= MAX_PATH)
        nameLength = MAX_PATH - 1;
    std::memcpy(data->cFileName, name, nameLength);
    ShortAliasOf(folder, name, data->cAlternateFileName);
    return handle;
}

BOOL WINAPI FindClose(HANDLE find)
{
    HandleSlot* slot = LookupHandle(find, HandleKind::Find);
    if (slot == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // FindFirstFileA allocated only this handle slot, so freeing it ends the search.
    FreeHandle(slot);
    return TRUE;
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size)
{
    // A percent sign opens a name that the next percent sign closes. A
    // defined name is replaced with its value; an undefined or empty one
    // (%%) is copied with both signs, and the scan goes on after them. A
    // percent sign that nothing closes is copied as it stands.
    std::size_t used = 0;
    bool fits = true;
    // Appends to ExpandedText while always keeping one byte free for the terminator. Once any
    // piece fails to fit, fits stays false and the call fails.
    auto put = [&](const char* text, std::size_t length) {
        if (used + length >= sizeof ExpandedText) {
            fits = false;
            return;
        }
        std::memcpy(ExpandedText + used, text, length);
        used += length;
    };
    const char* p = source;
    while (*p != '\0') {
        if (*p != '%') {
            put(p, 1);
            ++p;
            continue;
        }
        // For example, %%x yields an empty name, so %% is copied and then x. In a%b nothing closes
        // the sign, so %b is copied as it stands.
        const char* close = std::strchr(p + 1, '%');
        if (close == nullptr) {
            put(p, std::strlen(p));
            break;
        }
        std::size_t nameLength = static_cast<std::size_t>(close - p - 1);
        // With no Environment settings, %TEMP%\x gives the configured temp directory followed by
        // \x, which is C:\WINDOWS\TEMP\x by default.
        if (LookupVariable(p + 1, nameLength))
            put(VariableValue, std::strlen(VariableValue));
        else
            put(p, nameLength + 2);
        p = close + 1;
    }
    if (!fits) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    ExpandedText[used] = '\0';
    // The count includes the terminator both when the text is copied and when the buffer is too
    // small; for example, abc returns 4 either way.
    DWORD needed = static_cast<DWORD>(used + 1);
    if (destination == nullptr || needed > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return needed;
    }
    std::memcpy(destination, ExpandedText, used + 1);
    return needed;
}
