// kernel32 process calls: programs started, Sleep, the command line, the
// process's end, and the string calls. Nothing is started on the host: a
// program that the simulated machine would run, and a sleep, are recorded
// in the sandbox's transcript.
#include "hostwin/core/machine.h"
#include "hostwin/core/syscalls.h"
#include "hostwin/hostwin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {

// Windows' result for a program that started.
constexpr UINT WINEXEC_STARTED = 33;

constexpr int COMMAND_LINE_SIZE = 4096;

char ResultText[16];
char WinExecEvent[4096];
char CommandLine[COMMAND_LINE_SIZE];
char SleepEvent[64];

}  // namespace

UINT WINAPI WinExec(LPCSTR commandLine, UINT show)
{
    UINT result = WINEXEC_STARTED;
    if (MachineSetting("Machine", "WinExecResult", 13, ResultText, sizeof ResultText)) {
        char* end = nullptr;
        unsigned long value = std::strtoul(ResultText, &end, 10);
        if (end != ResultText && *end == '\0')
            result = static_cast<UINT>(value);
    }
    std::snprintf(WinExecEvent, sizeof WinExecEvent, "WinExec show=%u result=%u: %s", show, result,
                  commandLine != nullptr ? commandLine : "");
    RecordEvent(WinExecEvent);
    return result;
}

void WINAPI Sleep(DWORD milliseconds)
{
    std::snprintf(SleepEvent, sizeof SleepEvent, "Sleep %u", static_cast<unsigned>(milliseconds));
    RecordEvent(SleepEvent);
}

DWORD WINAPI GetVersion()
{
    char windows[8];
    if (MachineSetting("Machine", "Windows", 7, windows, sizeof windows) && std::strcmp(windows, "9x") == 0)
        return 0xC0000A04;  // 4.10: Windows 98
    return 0x0A280105;      // 5.1, build 2600: Windows XP
}

// The program's Windows path in quotes, then its arguments as given.
LPSTR WINAPI GetCommandLineA()
{
    CommandLine[0] = '"';
    DWORD length = GetModuleFileNameA(nullptr, CommandLine + 1, COMMAND_LINE_SIZE - 3);
    std::size_t used = length + 1;
    CommandLine[used++] = '"';
    CommandLine[used] = '\0';
    char arguments[COMMAND_LINE_SIZE];
    int fd = HostSys.open("/proc/self/cmdline", O_RDONLY, 0);
    ssize_t n = fd >= 0 ? HostSys.read(fd, arguments, sizeof arguments - 1) : -1;
    if (fd >= 0)
        HostSys.close(fd);
    if (n <= 0)
        return CommandLine;
    arguments[n] = '\0';
    // Skip the program's own name, then join the rest with spaces.
    std::size_t i = std::strlen(arguments) + 1;
    while (i < static_cast<std::size_t>(n)) {
        std::size_t argLength = std::strlen(arguments + i);
        if (used + argLength + 2 >= COMMAND_LINE_SIZE)
            break;
        CommandLine[used++] = ' ';
        std::memcpy(CommandLine + used, arguments + i, argLength);
        used += argLength;
        i += argLength + 1;
    }
    CommandLine[used] = '\0';
    return CommandLine;
}

void WINAPI ExitProcess(UINT exitCode)
{
    std::exit(static_cast<int>(exitCode));
}

int WINAPI lstrlenA(LPCSTR text)
{
    return text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
}

LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source)
{
    if (destination == nullptr || source == nullptr)
        return nullptr;
    std::memmove(destination, source, std::strlen(source) + 1);
    return destination;
}
