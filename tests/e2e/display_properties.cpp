// Stands in for the display settings window during a test:
//
//   e2e_display_properties LOG SAVER_TITLE SAVER_PATH
//
// Makes a window titled "Display Properties" and, owned by it, a popup
// titled SAVER_TITLE (the screensaver's settings dialog as the display
// settings show it). Writes to LOG, one line each: "ready" once both
// windows exist; "cancel" when the popup receives WM_COMMAND IDCANCEL;
// "quit saver=absent" or "quit saver=present" when WM_QUIT arrives, saying
// whether SAVER_PATH existed at that moment. Exits after WM_QUIT, or after
// 30 seconds without one.
#include <windows.h>

#include <cstdio>

namespace {

FILE* Log = nullptr;

void Note(const char* text)
{
    std::fprintf(Log, "%s\n", text);
    std::fflush(Log);
}

LRESULT CALLBACK SaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        Note("cancel");
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    Log = std::fopen(argv[1], "w");
    if (Log == nullptr)
        return 2;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "E2EDisplayProperties";
    RegisterClassA(&windowClass);
    windowClass.lpfnWndProc = SaverProc;
    windowClass.lpszClassName = "E2ESaverSettings";
    RegisterClassA(&windowClass);

    HWND properties = CreateWindowExA(0, "E2EDisplayProperties", "Display Properties",
                                      WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                      nullptr, nullptr, instance, nullptr);
    HWND saver = CreateWindowExA(0, "E2ESaverSettings", argv[2], WS_POPUP | WS_VISIBLE, 20, 20,
                                 100, 100, properties, nullptr, instance, nullptr);
    if (properties == nullptr || saver == nullptr)
        return 1;
    Note("ready");
    SetTimer(nullptr, 0, 30000, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER)
            return 1;
        DispatchMessageA(&message);
    }
    Note(GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES ? "quit saver=absent"
                                                              : "quit saver=present");
    return 0;
}
