// kernel32 profile files (.ini), edited in place as Windows does: the line
// that changes is rewritten or inserted, and every other byte of the file
// stays as it was (line breaks, blank lines, spacing, comments).
//
// A line whose first character after blanks is '[' heads a section named
// by the text up to ']', trimmed. In a section, a line with '=' holds the
// key named by the text before '=', trimmed. Names compare without regard
// to the case of ASCII letters; the first section and the first key of a
// name count.
#include "hostwin/core/errors.h"
#include "base/text.h"
#include "hostwin/core/faults.h"
#include "hostwin/core/sandbox.h"
#include "hostwin/core/syscalls.h"
#include "hostwin/hostwin.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>

namespace {

// A profile file of more than this is refused (ERROR_NOT_ENOUGH_MEMORY);
// system.ini and win.ini are a few kilobytes.
constexpr std::size_t PROFILE_MAX = 65536;

char ProfileWindowsPath[MAX_PATH * 2];
char ProfileHostPath[PATH_MAX];
char OldText[PROFILE_MAX];
char NewText[PROFILE_MAX * 2];

struct Line {
    std::size_t start;  // first byte
    std::size_t end;    // end of the text, before the line break
    std::size_t next;   // first byte of the next line
};

Line LineAt(const char* text, std::size_t size, std::size_t start)
{
    std::size_t end = start;
    while (end < size && text[end] != '\n')
        ++end;
    std::size_t next = end < size ? end + 1 : end;
    if (end > start && text[end - 1] == '\r')
        --end;
    return Line{start, end, next};
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

void Trim(const char* text, std::size_t* start, std::size_t* end)
{
    while (*start < *end && IsBlank(text[*start]))
        ++*start;
    while (*end > *start && IsBlank(text[*end - 1]))
        --*end;
}

bool SameName(const char* text, std::size_t start, std::size_t end, const char* name)
{
    return CompareNoCase(text + start, end - start, name, std::strlen(name)) == 0;
}

// The section header's name, when line is one.
bool HeaderName(const char* text, const Line& line, std::size_t* start, std::size_t* end)
{
    std::size_t s = line.start;
    std::size_t e = line.end;
    Trim(text, &s, &e);
    if (s == e || text[s] != '[')
        return false;
    ++s;
    std::size_t close = s;
    while (close < e && text[close] != ']')
        ++close;
    *start = s;
    *end = close;
    Trim(text, start, end);
    return true;
}

// The key's name, when line holds one.
bool KeyName(const char* text, const Line& line, std::size_t* start, std::size_t* end)
{
    std::size_t equals = line.start;
    while (equals < line.end && text[equals] != '=')
        ++equals;
    if (equals == line.end)
        return false;
    *start = line.start;
    *end = equals;
    Trim(text, start, end);
    return true;
}

// The profile file's Windows path: a bare name lives in the Windows
// directory.
bool ProfilePath(const char* fileName)
{
    bool bare = std::strchr(fileName, '\\') == nullptr && std::strchr(fileName, '/') == nullptr &&
                !(fileName[0] != '\0' && fileName[1] == ':');
    std::size_t nameLength = std::strlen(fileName);
    if (!bare) {
        if (nameLength >= sizeof ProfileWindowsPath)
            return false;
        std::memcpy(ProfileWindowsPath, fileName, nameLength + 1);
        return true;
    }
    UINT length = GetWindowsDirectoryA(ProfileWindowsPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    if (ProfileWindowsPath[length - 1] != '\\')
        ProfileWindowsPath[length++] = '\\';
    if (length + nameLength >= sizeof ProfileWindowsPath)
        return false;
    std::memcpy(ProfileWindowsPath + length, fileName, nameLength + 1);
    return true;
}

std::size_t NewUsed = 0;

void Put(const char* text, std::size_t length)
{
    std::memcpy(NewText + NewUsed, text, length);
    NewUsed += length;
}

void PutText(const char* text)
{
    Put(text, std::strlen(text));
}

// Where the section and the key are in the file.
struct Scan {
    bool sectionFound;
    std::size_t sectionStart;  // its header line
    std::size_t sectionEnd;    // the next header line, or the end
    Line lastFilled;           // its last line that is not blank
    bool keyFound;
    Line keyLine;
    std::size_t keyNameStart;
    std::size_t keyNameEnd;
};

Scan ScanFile(std::size_t size, const char* section, const char* key)
{
    Scan scan{};
    scan.sectionEnd = size;
    bool inSection = false;
    for (std::size_t at = 0; at < size;) {
        Line line = LineAt(OldText, size, at);
        at = line.next;
        std::size_t s = 0;
        std::size_t e = 0;
        if (HeaderName(OldText, line, &s, &e)) {
            if (inSection) {
                scan.sectionEnd = line.start;
                break;
            }
            if (SameName(OldText, s, e, section)) {
                inSection = true;
                scan.sectionFound = true;
                scan.sectionStart = line.start;
                scan.lastFilled = line;
            }
            continue;
        }
        if (!inSection)
            continue;
        std::size_t first = line.start;
        std::size_t last = line.end;
        Trim(OldText, &first, &last);
        if (first < last)
            scan.lastFilled = line;
        if (!scan.keyFound && key != nullptr && KeyName(OldText, line, &s, &e) &&
            SameName(OldText, s, e, key)) {
            scan.keyFound = true;
            scan.keyLine = line;
            scan.keyNameStart = s;
            scan.keyNameEnd = e;
        }
    }
    return scan;
}

// Builds the edited file in NewText from OldText (size bytes). Returns
// false when nothing changes.
bool Edit(std::size_t size, const char* section, const char* key, const char* value)
{
    NewUsed = 0;
    Scan scan = ScanFile(size, section, key);
    if (key == nullptr) {
        if (!scan.sectionFound)
            return false;
        Put(OldText, scan.sectionStart);
        Put(OldText + scan.sectionEnd, size - scan.sectionEnd);
        return true;
    }
    if (value == nullptr) {
        if (!scan.keyFound)
            return false;
        Put(OldText, scan.keyLine.start);
        Put(OldText + scan.keyLine.next, size - scan.keyLine.next);
        return true;
    }
    if (scan.keyFound) {
        // The line keeps its key's spelling and its line break.
        Put(OldText, scan.keyLine.start);
        Put(OldText + scan.keyNameStart, scan.keyNameEnd - scan.keyNameStart);
        PutText("=");
        PutText(value);
        Put(OldText + scan.keyLine.end, size - scan.keyLine.end);
        return true;
    }
    if (scan.sectionFound) {
        std::size_t at = scan.lastFilled.next;
        Put(OldText, at);
        if (at == scan.lastFilled.end)
            PutText("\r\n");
        PutText(key);
        PutText("=");
        PutText(value);
        PutText("\r\n");
        Put(OldText + at, size - at);
        return true;
    }
    Put(OldText, size);
    if (size > 0 && OldText[size - 1] != '\n')
        PutText("\r\n");
    PutText("[");
    PutText(section);
    PutText("]\r\n");
    PutText(key);
    PutText("=");
    PutText(value);
    PutText("\r\n");
    return true;
}

bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

}  // namespace

BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName)
{
    DWORD planned = 0;
    if (PlannedFailure("WritePrivateProfileStringA", &planned)) {
        SetLastError(planned);
        return FALSE;
    }
    if (section == nullptr) {
        // Only a flush of cached profiles, which hostwin does not keep.
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    if (fileName == nullptr || !ProfilePath(fileName))
        return Fail(fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    unsigned mapError = 0;
    if (!MapWindowsPath(ProfileWindowsPath, ProfileHostPath, sizeof ProfileHostPath, &mapError))
        return Fail(mapError);
    std::size_t added = std::strlen(section) + (key != nullptr ? std::strlen(key) : 0) +
                        (value != nullptr ? std::strlen(value) : 0) + 16;
    if (added > PROFILE_MAX)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);

    std::size_t size = 0;
    int fd = HostSys.open(ProfileHostPath, O_RDONLY, 0);
    if (fd < 0 && errno != ENOENT)
        return Fail(ErrorFromErrno(errno));
    if (fd >= 0) {
        for (;;) {
            ssize_t n = HostSys.read(fd, OldText + size, sizeof OldText - size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                DWORD error = ErrorFromErrno(errno);
                HostSys.close(fd);
                return Fail(error);
            }
            if (n == 0)
                break;
            size += static_cast<std::size_t>(n);
            if (size == sizeof OldText) {
                HostSys.close(fd);
                return Fail(ERROR_NOT_ENOUGH_MEMORY);
            }
        }
        HostSys.close(fd);
    }
    if (!Edit(size, section, key, value))
        return TRUE;

    fd = HostSys.open(ProfileHostPath, O_WRONLY | O_CREAT, 0666);
    if (fd < 0)
        return Fail(errno == ENOENT ? MissingFileError(ProfileHostPath) : ErrorFromErrno(errno));
    std::size_t done = 0;
    while (done < NewUsed) {
        ssize_t n = HostSys.write(fd, NewText + done, NewUsed - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            DWORD error = n == 0 ? ERROR_DISK_FULL : ErrorFromErrno(errno);
            HostSys.close(fd);
            return Fail(error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (HostSys.ftruncate(fd, static_cast<off_t>(NewUsed)) != 0) {
        DWORD error = ErrorFromErrno(errno);
        HostSys.close(fd);
        return Fail(error);
    }
    HostSys.close(fd);
    return TRUE;
}
