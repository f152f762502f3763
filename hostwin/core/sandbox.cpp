#include "hostwin/core/sandbox.h"
#include "base/text.h"

#include "hostwin/core/short_names.h"
#include "hostwin/core/syscalls.h"
#include "hostwin/hostwin.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Replaces the component out[start, start+*length) by the name of an entry
// of directory out[0, start) that matches it without regard to case, or
// else whose 8.3 alias it is; the rest of out moves when the name's length
// differs. Returns false when the directory holds no such entry or the
// name does not fit.
bool MatchComponent(char* out, std::size_t capacity, std::size_t start, std::size_t* length)
{
    char folder[PATH_MAX];
    if (start >= sizeof folder)
        return false;
    std::memcpy(folder, out, start);
    folder[start] = '\0';
    if (start == 0)
        std::memcpy(folder, ".", 2);
    DIR* dir = HostSys.opendir(folder);
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = HostSys.readdir(dir)) {
        if (CompareNoCase(entry->d_name, TextLength(entry->d_name), out + start, *length) == 0) {
            std::memcpy(out + start, entry->d_name, *length);
            found = true;
            break;
        }
    }
    HostSys.closedir(dir);
    if (found)
        return true;
    char name[256];
    if (!FindByAlias(folder, out + start, *length, name, sizeof name))
        return false;
    std::size_t nameLength = std::strlen(name);
    std::size_t tail = std::strlen(out + start + *length);
    if (start + nameLength + tail >= capacity)
        return false;
    std::memmove(out + start + nameLength, out + start + *length, tail + 1);
    std::memcpy(out + start, name, nameLength);
    *length = nameLength;
    return true;
}

bool Exists(const char* path)
{
    struct stat info;
    return HostSys.lstat(path, &info) == 0;
}

// Walks the components after prefixLength and resolves each that does not
// exist as written. Once a component matches nothing, the rest cannot exist
// and is left as written.
void ResolveCase(char* out, std::size_t capacity, std::size_t prefixLength)
{
    std::size_t i = prefixLength;
    while (out[i] != '\0') {
        while (out[i] == '/')
            ++i;
        std::size_t start = i;
        while (out[i] != '\0' && out[i] != '/')
            ++i;
        std::size_t length = i - start;
        if (length == 0)
            break;
        char saved = out[i];
        out[i] = '\0';
        bool present = Exists(out);
        out[i] = saved;
        if (!present) {
            if (!MatchComponent(out, capacity, start, &length))
                return;
            i = start + length;
        }
    }
}

bool Append(char* out, std::size_t capacity, std::size_t& used, const char* text, std::size_t length)
{
    if (used + length >= capacity)
        return false;
    std::memcpy(out + used, text, length);
    used += length;
    out[used] = '\0';
    return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether Windows takes the component as a name: the file calls refuse a
// name with a wildcard (* ?), one of < > " | or a control character, with
// ERROR_INVALID_NAME.
bool IsValidComponent(const char* name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || std::strchr("*?<>|\"", c) != nullptr)
            return false;
    }
    return true;
}

// Whether the last component of a path is a DOS device name (CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, any case), alone or with an
// extension or trailing spaces: Windows opens the device for it, not a
// file. The host has no devices, so it refuses such a name rather than
// make a file that Windows never would.
bool IsDeviceName(const char* name, std::size_t length)
{
    std::size_t base = 0;
    while (base < length && name[base] != '.')
        ++base;
    while (base > 0 && name[base - 1] == ' ')
        --base;
    char upper[4];
    if (base != 3 && base != 4)
        return false;
    for (std::size_t i = 0; i < base; ++i)
        upper[i] = static_cast<char>(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i]);
    if (base == 3)
        return std::memcmp(upper, "CON", 3) == 0 || std::memcmp(upper, "PRN", 3) == 0 ||
               std::memcmp(upper, "AUX", 3) == 0 || std::memcmp(upper, "NUL", 3) == 0;
    return (std::memcmp(upper, "COM", 3) == 0 || std::memcmp(upper, "LPT", 3) == 0) && upper[3] >= '1' &&
           upper[3] <= '9';
}

// Appends path to out with '/' between its components and its "." and ".."
// components resolved as Windows resolves them, by the text alone: "."
// goes, ".." takes the component before it away. A rooted path (rooted:
// a drive's root or "\") never climbs above its root, where ".." stays
// at the root; a relative one keeps the ".." that has nothing left to take
// away, for the host's current directory to resolve. A separator that
// ends path ends the result too. The last component loses the dots and
// spaces that end it, as on Windows. Returns false when the result does not
// fit or a component is no name Windows takes (IsValidComponent,
// IsDeviceName).
bool AppendResolved(char* out, std::size_t capacity, std::size_t& used, const char* path, bool rooted)
{
    const std::size_t base = used;
    if (rooted && !Append(out, capacity, used, "/", 1))
        return false;
    const std::size_t top = used;  // the root; ".." never takes away what lies before
    std::size_t kept = top;        // end of the leading ".." components of a relative path
    const char* p = path;
    while (IsSeparator(*p))
        ++p;
    bool trailing = false;
    while (*p != '\0') {
        const char* start = p;
        while (*p != '\0' && !IsSeparator(*p))
            ++p;
        std::size_t length = static_cast<std::size_t>(p - start);
        trailing = *p != '\0';
        while (IsSeparator(*p))
            ++p;
        if (length == 1 && start[0] == '.')
            continue;
        if (!IsValidComponent(start, length))
            return false;
        bool last = *p == '\0';
        if (last && !(length == 2 && start[0] == '.' && start[1] == '.')) {
            // Windows drops the dots and spaces that end a path's last
            // component: "Saver.scr." names "Saver.scr".
            std::size_t end = length;
            while (end > 0 && (start[end - 1] == '.' || start[end - 1] == ' '))
                --end;
            if (end > 0)
                length = end;
            if (IsDeviceName(start, length))
                return false;
        }
        if (length == 2 && start[0] == '.' && start[1] == '.') {
            if (used > kept) {
                // Back to the separator before the last component.
                while (used > kept && out[used - 1] != '/')
                    --used;
                if (used > kept)
                    --used;
                out[used] = '\0';
                continue;
            }
            if (rooted)
                continue;
        }
        if (used > top && !Append(out, capacity, used, "/", 1))
            return false;
        if (!Append(out, capacity, used, start, length))
            return false;
        if (!rooted && length == 2 && start[0] == '.' && start[1] == '.')
            kept = used;
    }
    if (trailing && used > top && !Append(out, capacity, used, "/", 1))
        return false;
    if (used == base && !rooted)
        return Append(out, capacity, used, ".", 1);
    return true;
}

}  // namespace

int MapWindowsPath(const char* windowsPath, char* out, std::size_t capacity, unsigned* error)
{
    *error = ERROR_SUCCESS;
    if (windowsPath == nullptr || windowsPath[0] == '\0') {
        *error = ERROR_PATH_NOT_FOUND;
        return 0;
    }
    std::size_t used = 0;
    out[0] = '\0';
    const char* rest = windowsPath;
    std::size_t prefix = 0;
    bool rooted = IsSeparator(windowsPath[0]);
    char letter = FoldAscii(windowsPath[0]);
    if (letter >= 'a' && letter <= 'z' && windowsPath[1] == ':') {
        rest = windowsPath + 2;
        rooted = true;
        if (letter != 'z') {
            const char* sandbox = std::getenv("HOSTWIN_SANDBOX");
            if (sandbox == nullptr || sandbox[0] == '\0') {
                *error = ERROR_PATH_NOT_FOUND;
                return 0;
            }
            char drive[3] = {'/', letter, '\0'};
            if (!Append(out, capacity, used, sandbox, std::strlen(sandbox)) ||
                !Append(out, capacity, used, drive, 2)) {
                *error = ERROR_INVALID_NAME;
                return 0;
            }
            prefix = used;
        }
    }
    // Resolved before it meets the host: a drive's path stays inside the
    // drive's folder whatever its ".." say.
    if (!AppendResolved(out, capacity, used, rest, rooted)) {
        *error = ERROR_INVALID_NAME;
        return 0;
    }
    ResolveCase(out, capacity, prefix);
    return 1;
}

std::size_t HostToWindowsPath(const char* hostPath, char* out, std::size_t capacity)
{
    char letter = 'Z';
    const char* rest = hostPath;
    const char* sandbox = std::getenv("HOSTWIN_SANDBOX");
    if (sandbox != nullptr && sandbox[0] != '\0') {
        std::size_t n = std::strlen(sandbox);
        while (n > 1 && sandbox[n - 1] == '/')
            --n;
        if (std::strncmp(hostPath, sandbox, n) == 0 && hostPath[n] == '/' &&
            hostPath[n + 1] >= 'a' && hostPath[n + 1] <= 'z' &&
            (hostPath[n + 2] == '/' || hostPath[n + 2] == '\0')) {
            letter = static_cast<char>(hostPath[n + 1] - 'a' + 'A');
            rest = hostPath + n + 2;
        }
    }
    std::size_t used = 0;
    if (capacity < 4)
        return 0;
    out[used++] = letter;
    out[used++] = ':';
    if (*rest != '/')
        out[used++] = '\\';
    for (const char* p = rest; *p != '\0'; ++p) {
        if (used + 1 >= capacity)
            return 0;
        out[used++] = (*p == '/') ? '\\' : *p;
    }
    out[used] = '\0';
    return used;
}
