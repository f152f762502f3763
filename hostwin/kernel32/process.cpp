// kernel32 process calls. Nothing is started on the host: a program that
// the simulated machine would run is recorded in the sandbox's transcript.
#include "hostwin/hostwin.h"
#include "hostwin/core/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Windows' result for a program that started.
constexpr UINT WINEXEC_STARTED = 33;

char ResultText[16];
char WinExecEvent[4096];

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
