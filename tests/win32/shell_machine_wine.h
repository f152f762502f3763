// The Wine side of tests/win32/shell_machine.h: real Win32, where WinExec
// starts programs and only the registry can change how the system behaves.
#pragma once

#include <tlhelp32.h>

namespace machine {

constexpr char RECORDED_LINE[] = "C:\\sp_recorded.txt";

// Real Windows always reports its directory, and it is not ours to move.
constexpr bool CAN_MOVE_WINDOWS_DIRECTORY = false;
inline void UseWindowsDirectory(const char*) {}
inline void UseNoWindowsDirectory() {}
inline void RestoreWindowsDirectory() {}

// Nor can a test choose what WinExec answers: a program that starts gives
// 33, one that does not exist gives 2.
constexpr bool CAN_SET_WINEXEC_RESULT = false;
inline void SetWinExecResult(UINT) {}

// Nor plan a call of Windows to fail.
constexpr bool CAN_PLAN_FAULTS = false;
inline void PlanFaults(const char*) {}

// Nor make the calls beneath file mappings fail.
constexpr bool CAN_FAIL_MAPPINGS = false;
inline void FailViews() {}
inline void FailNextGrowth() {}
inline void PutBackHostCalls() {}

// The program that the suites' associations start.
inline std::string RecorderPath()
{
    return InWindows("sp_recorder.exe");
}

// Copies the command recorder, built next to the suite, into the Windows
// directory, where the associations' commands name it.
inline void InstallRecorder()
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string source(self);
    source = source.substr(0, source.rfind('\\') + 1) + "sp_recorder.exe";
    std::string image;
    CHECK(ReadWhole(source, image));
    WriteWhole(RecorderPath(), image);
}

inline void ForgetRuns()
{
    DeleteFileA(RECORDED_LINE);
}

// How many copies of the recorder are running now.
inline int RecordersRunning()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    int running = 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, "sp_recorder.exe") == 0)
            ++running;
    }
    CloseHandle(snapshot);
    return running;
}

// The command line of the program that the last WinExec started, or
// "<none>". WinExec returns once the program exists, not once it has run:
// this waits until no recorder runs any more (up to 20 s), so that a run
// that should not have happened has written its line by the time this
// looks, and "<none>" means that nothing ran.
inline std::string TakeRun(bool)
{
    for (int waited = 0; waited < 20000 && RecordersRunning() > 0; waited += 50)
        Sleep(50);
    std::string line;
    if (!ReadWhole(RECORDED_LINE, line))
        return "<none>";
    DeleteFileA(RECORDED_LINE);
    return line;
}

// Wine's MoveFileExA appends delayed moves to a REG_MULTI_SZ value and
// fails when that value has another type, as Windows 9x fails every
// delayed move.
inline void RefuseDelayedMoves(bool refuse)
{
    HKEY key = nullptr;
    CHECK_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, PENDING_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    if (refuse) {
        DWORD blocker = 1;
        CHECK_EQ(RegSetValueExA(key, PENDING_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&blocker),
                                sizeof blocker),
                 ERROR_SUCCESS);
    } else {
        RegDeleteValueA(key, PENDING_VALUE);
    }
    RegCloseKey(key);
}

}  // namespace machine
