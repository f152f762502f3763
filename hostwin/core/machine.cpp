#include "hostwin/core/machine.h"
#include "base/text.h"

#include "hostwin/core/syscalls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {

// machine.ini is a handful of lines; a larger file is not a machine
// description and is not read.
constexpr std::size_t MACHINE_FILE_MAX = 16384;

char MachineText[MACHINE_FILE_MAX + 1];
char MachinePath[PATH_MAX];
char EventLine[4096];

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Trims blanks from both ends of [*start, *end).
void Trim(const char** start, const char** end)
{
    while (*start < *end && IsBlank(**start))
        ++*start;
    while (*end > *start && IsBlank((*end)[-1]))
        --*end;
}

bool PathInSandbox(const char* name, char* out, std::size_t capacity)
{
    const char* sandbox = SandboxFolder();
    if (sandbox == nullptr)
        return false;
    std::size_t a = std::strlen(sandbox);
    std::size_t b = std::strlen(name);
    if (a + 1 + b >= capacity)
        return false;
    std::memcpy(out, sandbox, a);
    out[a] = '/';
    std::memcpy(out + a + 1, name, b + 1);
    return true;
}

std::size_t ReadMachineFile()
{
    if (!PathInSandbox("machine.ini", MachinePath, sizeof MachinePath))
        return 0;
    int fd = HostSys.open(MachinePath, O_RDONLY, 0);
    if (fd < 0)
        return 0;
    std::size_t used = 0;
    while (used < MACHINE_FILE_MAX) {
        ssize_t n = HostSys.read(fd, MachineText + used, MACHINE_FILE_MAX - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    HostSys.close(fd);
    MachineText[used] = '\0';
    return used;
}

}  // namespace

const char* SandboxFolder()
{
    const char* sandbox = std::getenv("HOSTWIN_SANDBOX");
    return (sandbox == nullptr || sandbox[0] == '\0') ? nullptr : sandbox;
}

int MachineSetting(const char* section, const char* key, std::size_t keyLength, char* out,
                   std::size_t capacity)
{
    std::size_t size = ReadMachineFile();
    bool inSection = false;
    const char* p = MachineText;
    const char* end = MachineText + size;
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        const char* next = lineEnd < end ? lineEnd + 1 : lineEnd;
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        const char* start = p;
        Trim(&start, &lineEnd);
        if (start < lineEnd && *start == '[') {
            const char* close = static_cast<const char*>(std::memchr(start, ']', lineEnd - start));
            const char* nameEnd = close != nullptr ? close : lineEnd;
            const char* name = start + 1;
            Trim(&name, &nameEnd);
            inSection = CompareNoCase(name, nameEnd - name, section, std::strlen(section)) == 0;
        } else if (inSection && start < lineEnd && *start != ';') {
            const char* equals = static_cast<const char*>(std::memchr(start, '=', lineEnd - start));
            if (equals != nullptr) {
                const char* nameEnd = equals;
                const char* name = start;
                Trim(&name, &nameEnd);
                if (CompareNoCase(name, nameEnd - name, key, keyLength) == 0) {
                    const char* value = equals + 1;
                    Trim(&value, &lineEnd);
                    std::size_t length = static_cast<std::size_t>(lineEnd - value);
                    if (length >= capacity)
                        return 0;
                    std::memcpy(out, value, length);
                    out[length] = '\0';
                    return 1;
                }
            }
        }
        p = next;
    }
    return 0;
}

void RecordEvent(const char* text)
{
    char path[PATH_MAX];
    if (!PathInSandbox("transcript.txt", path, sizeof path))
        return;
    std::size_t used = 0;
    for (const char* p = text; *p != '\0' && used + 3 < sizeof EventLine; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || c == '^') {
            EventLine[used++] = '^';
            EventLine[used++] = c == '^' ? '^' : c == 0x7F ? '?' : static_cast<char>(c + '@');
        } else {
            EventLine[used++] = static_cast<char>(c);
        }
    }
    EventLine[used++] = '\n';
    int fd = HostSys.open(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0)
        return;
    // One write per line: lines of processes that share the sandbox do
    // not interleave.
    HostSys.write(fd, EventLine, used);
    HostSys.close(fd);
}
