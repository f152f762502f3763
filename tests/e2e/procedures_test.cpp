// The installer's procedures run in-process, where the end-to-end runs
// cannot reach them:
//   - WinMain when its hidden window cannot be had: it must return 1 at
//     once, since nothing else would end its message loop. Run once with a
//     hook that refuses to create the window, once with the window class
//     already registered (so that registering it fails);
//   - PumpMessages: every 128th call pumps, a pass ends at the third paint
//     in a row, a paint followed by other work pumps again on the next call;
//   - AdvanceProgress without a dialog, ShowMessageOnce with an empty text;
//   - which command lines ask for a silent installation.
// A watchdog ends the test as failed if anything waits.
#include "installer/installer.h"

#include <cstdio>

namespace {

int Failures = 0;
int Paints = 0;
int Others = 0;

void Check(const char* what, bool ok)
{
    std::printf("%s %s\n", ok ? "[ OK ]" : "[FAIL]", what);
    if (!ok)
        ++Failures;
}

DWORD WINAPI Watchdog(void*)
{
    Sleep(10000);
    std::printf("[FAIL] a procedure did not return within 10 s\nFAILED\n");
    std::fflush(stdout);
    ExitProcess(1);
}

LRESULT CALLBACK RefuseInstallerWindow(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        char name[64] = "";
        GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
        if (lstrcmpA(name, INSTALLER_CLASS_NAME) == 0)
            return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
        ++Paints;
    else if (message == WM_USER)
        ++Others;
    return DefWindowProcA(window, message, wParam, lParam);
}

bool Queued(UINT message)
{
    MSG m;
    return PeekMessageA(&m, nullptr, message, message, PM_NOREMOVE) != 0;
}

void EmptyQueue()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

void TestStartWithoutWindow(HINSTANCE instance)
{
    HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseInstallerWindow, nullptr, GetCurrentThreadId());
    Check("the hook is in place", hook != nullptr);
    Check("no window: WinMain returns 1 (failed)",
          WinMain(instance, nullptr, nullptr, SW_SHOW) == INSTALLER_EXIT_FAILED);
    Check("no window: the driver never ran", InstallerWindow == nullptr);
    UnhookWindowsHookEx(hook);
    // The first run registered the class, so registering it again fails.
    Check("no class: WinMain returns 1 (failed)",
          WinMain(instance, nullptr, nullptr, SW_SHOW) == INSTALLER_EXIT_FAILED);
    Check("no class: the driver never ran", InstallerWindow == nullptr);
}

void TestPumpMessages(HINSTANCE instance)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "PumpTestWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "PumpTestWindow", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  instance, nullptr);
    EmptyQueue();

    PumpCounter = 0;
    PostMessageA(window, WM_USER, 0, 0);
    for (int i = 1; i <= 127; ++i)
        PumpMessages();
    Check("calls 1 to 127 return at once", Others == 0 && Queued(WM_USER));
    PumpMessages();
    Check("call 128 dispatches", Others == 1 && !Queued(WM_USER));

    // Three paints in a row: two dispatched, the third taken and dropped,
    // and the pass ends before the message behind it.
    Paints = Others = 0;
    PumpCounter = 127;
    for (int i = 0; i < 3; ++i)
        PostMessageA(window, WM_PAINT, 0, 0);
    PostMessageA(window, WM_USER, 0, 0);
    PumpMessages();
    Check("the third paint in a row ends the pass undispatched", Paints == 2 && Others == 0);
    Check("the message behind it waits", Queued(WM_USER) && !Queued(WM_PAINT));
    EmptyQueue();

    // A paint followed by other work: the next call pumps again.
    Paints = Others = 0;
    PumpCounter = 127;
    PostMessageA(window, WM_PAINT, 0, 0);
    PostMessageA(window, WM_USER, 0, 0);
    PumpMessages();
    Check("a paint then other work: both dispatched", Paints == 1 && Others == 1);
    Check("... and the next call pumps again", PumpCounter == 127);
    PostMessageA(window, WM_USER, 0, 0);
    PumpMessages();
    Check("... which it does", Others == 2);
    DestroyWindow(window);
    EmptyQueue();
}

void TestProgressAndMessages()
{
    ProgressBytes = 0;
    AdvanceProgress(-1);
    Check("AdvanceProgress(-1) without a dialog lowers the count by one", ProgressBytes == -1);
    AdvanceProgress(2048);
    Check("... and adds without a dialog", ProgressBytes == 2047);
    MessageAvailable = true;
    ShowMessageOnce("");
    Check("ShowMessageOnce with an empty text shows nothing and keeps the message",
          MessageAvailable);
}

}  // namespace

// The silent switch: /S or /s as the one argument after the program's
// name, quoted or not, blanks around it allowed; nothing else.
void TestSilentCommandLine()
{
    struct Row {
        const char* line;
        int silent;
    };
    const Row rows[] = {
        {"\"C:\\e2e\\setup.exe\" /S", 1}, {"\"C:\\my files\\setup.exe\" /s", 1},
        {"setup.exe /S", 1},                  {"setup.exe \t /s  ", 1},
        {"\"setup.exe\"/S", 1},               {"setup.exe", 0},
        {"\"setup.exe\"", 0},                 {"setup.exe /S2", 0},
        {"setup.exe /S /S", 0},               {"setup.exe -S", 0},
        {"setup.exe S", 0},                   {"/S", 0},
        {"\"C:\\a /S\"", 0},                  {"", 0},
        {nullptr, 0},
    };
    for (const Row& row : rows) {
        char what[128];
        std::snprintf(what, sizeof what, "silent command line <%s>: %d", row.line != nullptr ? row.line : "null",
                      row.silent);
        Check(what, IsSilentCommandLine(row.line) == row.silent);
    }
}

int main()
{
    CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    TestStartWithoutWindow(instance);
    TestPumpMessages(instance);
    TestProgressAndMessages();
    TestSilentCommandLine();
    std::printf("%s\n", Failures == 0 ? "all passed" : "FAILED");
    return Failures == 0 ? 0 : 1;
}
