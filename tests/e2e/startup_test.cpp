// The installer's start-up when its hidden window cannot be had: WinMain
// must return 0 at once, since nothing else would end its message loop.
// Runs WinMain in this process twice: once with the window class already
// registered (so that registering it fails), once with a hook that refuses
// to create the window. A watchdog ends the test as failed if WinMain
// waits.
#include "installer/installer.h"

#include <cstdio>

namespace {

DWORD WINAPI Watchdog(void*)
{
    Sleep(10000);
    std::printf("FAIL WinMain did not return within 10 s\n");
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

int Check(const char* what, bool ok)
{
    std::printf("%s %s\n", ok ? "[ OK ]" : "[FAIL]", what);
    return ok ? 0 : 1;
}

}  // namespace

int main()
{
    CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    int failures = 0;

    HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseInstallerWindow, nullptr, GetCurrentThreadId());
    failures += Check("the hook is in place", hook != nullptr);
    failures += Check("no window: WinMain returns 0", WinMain(instance, nullptr, nullptr, SW_SHOW) == 0);
    failures += Check("no window: the driver never ran", InstallerWindow == nullptr);
    UnhookWindowsHookEx(hook);

    // The class is registered now (the first run registered it), so a
    // second registration fails.
    failures += Check("no class: WinMain returns 0", WinMain(instance, nullptr, nullptr, SW_SHOW) == 0);
    failures += Check("no class: the driver never ran", InstallerWindow == nullptr);
    std::printf("%s\n", failures == 0 ? "all passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
