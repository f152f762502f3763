// The hostwin side of tests/win32/shell_machine.h: the sandbox's
// machine.ini says what the simulated machine reports, and its transcript
// tells what WinExec would have started.
#pragma once

#include "hostwin/core/faults.h"
#include "hostwin/core/syscalls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace machine {

// What the suite has asked of the machine so far; machine.ini is written
// anew from it on every change. A Windows directory of "<default>" leaves
// the sandbox's own.
struct HostMachine {
    std::string windowsDirectory = "<default>";
    bool windows9x = false;
    UINT winExecResult = 33;
    std::string faults;  // the lines of the [Faults] section
};
inline HostMachine Host;

inline std::string SandboxFile(const char* name)
{
    const char* sandbox = std::getenv("HOSTWIN_SANDBOX");
    CHECK(sandbox != nullptr);
    return std::string(sandbox != nullptr ? sandbox : ".") + "/" + name;
}

inline void WriteMachineIni()
{
    std::FILE* file = std::fopen(SandboxFile("machine.ini").c_str(), "wb");
    CHECK(file != nullptr);
    if (file == nullptr)
        return;
    std::fprintf(file, "[Machine]\r\n");
    if (Host.windowsDirectory != "<default>")
        std::fprintf(file, "WindowsDirectory=%s\r\n", Host.windowsDirectory.c_str());
    std::fprintf(file, "Windows=%s\r\nWinExecResult=%u\r\n", Host.windows9x ? "9x" : "NT", Host.winExecResult);
    std::fprintf(file, "[Faults]\r\n%s", Host.faults.c_str());
    std::fclose(file);
}

// Planned failures of the host layer's calls (hostwin/core/faults.h),
// counted from here on: "RegSetValueExA=2\r\n" refuses the second registry
// write. PlanFaults("") ends them.
constexpr bool CAN_PLAN_FAULTS = true;
inline void PlanFaults(const char* lines)
{
    Host.faults = lines;
    WriteMachineIni();
    ResetFaults();
}

constexpr bool CAN_MOVE_WINDOWS_DIRECTORY = true;

inline void UseWindowsDirectory(const char* directory)
{
    Host.windowsDirectory = directory;
    WriteMachineIni();
}

inline void UseNoWindowsDirectory()
{
    UseWindowsDirectory("");
}

inline void RestoreWindowsDirectory()
{
    UseWindowsDirectory("<default>");
}

constexpr bool CAN_SET_WINEXEC_RESULT = true;

inline void SetWinExecResult(UINT result)
{
    Host.winExecResult = result;
    WriteMachineIni();
}

// Nothing runs on the host, so the recorder's path only has to be the same
// as under Wine.
inline std::string RecorderPath()
{
    return InWindows("sp_recorder.exe");
}

inline void InstallRecorder() {}

inline std::string Transcript()
{
    std::string text;
    std::FILE* file = std::fopen(SandboxFile("transcript.txt").c_str(), "rb");
    if (file == nullptr)
        return text;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, count);
    std::fclose(file);
    return text;
}

inline std::size_t TranscriptSeen = 0;

inline void ForgetRuns()
{
    TranscriptSeen = Transcript().size();
}

// The command line of the last WinExec since ForgetRuns, or "<none>".
// The transcript writes control characters as ^ and a letter, ^ as ^^.
inline std::string TakeRun(bool)
{
    std::string text = Transcript();
    std::string run = "<none>";
    const std::string marker = ": ";
    for (std::size_t at = TranscriptSeen; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind("WinExec ", 0) == 0 && line.find(marker) != std::string::npos) {
            std::string escaped = line.substr(line.find(marker) + marker.size());
            run.clear();
            for (std::size_t i = 0; i < escaped.size(); ++i) {
                if (escaped[i] == '^' && i + 1 < escaped.size()) {
                    char next = escaped[++i];
                    run += next == '^' ? '^' : next == '?' ? '\x7F' : static_cast<char>(next - '@');
                } else {
                    run += escaped[i];
                }
            }
        }
        at = end + 1;
    }
    TranscriptSeen = text.size();
    return run;
}

// A machine that says it is Windows 9x refuses every delayed move.
inline void RefuseDelayedMoves(bool refuse)
{
    Host.windows9x = refuse;
    WriteMachineIni();
}

// Faults of the host calls beneath file mappings: a view that cannot be
// mapped, or a mapping that cannot grow its file (the next ftruncate
// fails, once). PutBackHostCalls ends both.
constexpr bool CAN_FAIL_MAPPINGS = true;

inline void FailViews()
{
    HostSys.mmap = [](void*, size_t, int, int, int, off_t) -> void* {
        errno = ENOMEM;
        return MAP_FAILED;
    };
}

inline void FailNextGrowth()
{
    HostSys.ftruncate = [](int, off_t) -> int {
        HostSys.ftruncate = ::ftruncate;
        errno = ENOSPC;
        return -1;
    };
}

inline void PutBackHostCalls()
{
    ResetHostSyscalls();
}

}  // namespace machine
