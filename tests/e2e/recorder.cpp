// A program that records how it was started: it appends one line to
// C:\e2e-record.log, "run <command line> patch=<hex>", and exits with 0.
//
// The tests use it as everything the installer starts: the finishing
// command, the open command of the README's association, and the
// screensaver program itself. For the last, its data reserve room for a
// parameter record behind the patch marker; the hex after "patch=" shows
// those 28 bytes as the running program sees them, so a test can read the
// record that the installer patched in ("3U3G", the length 20, the record).
//
// With E2E_RECORDER_DELAY_MS in its environment (which the installer hands
// on to what it starts), it starts itself once more with the same command
// line and ends at once, without writing; the second copy waits that many
// milliseconds and then writes. (WinExec waits until the program it started
// waits for input or ends, so a program that is to log after the installer
// has ended must outlive the one WinExec started.) A program that logs late,
// for the test that the checks wait for it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

// The patch marker and room for a 20-byte record. volatile: the bytes must
// stay in the file as they are and be read from memory at run time.
volatile unsigned char PatchArea[28] = {'1', 'U', 'L', 'G', '2', 'U', 'L', 'G'};

int main()
{
    char delay[16] = "";
    if (GetEnvironmentVariableA("E2E_RECORDER_DELAY_MS", delay, sizeof delay) > 0) {
        char late[4] = "";
        if (GetEnvironmentVariableA("E2E_RECORDER_LATE_COPY", late, sizeof late) == 0) {
            static char commandLine[32768];
            lstrcpynA(commandLine, GetCommandLineA(), sizeof commandLine);
            SetEnvironmentVariableA("E2E_RECORDER_LATE_COPY", "1");
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &process))
                return 1;
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return 0;
        }
        Sleep(static_cast<DWORD>(std::atoi(delay)));
    }
    FILE* log = std::fopen("C:\\e2e-record.log", "a");
    if (log == nullptr)
        return 1;
    std::fprintf(log, "run %s patch=", GetCommandLineA());
    for (unsigned i = 0; i < sizeof PatchArea; ++i)
        std::fprintf(log, "%02x", PatchArea[i]);
    std::fprintf(log, "\n");
    std::fclose(log);
    return 0;
}
