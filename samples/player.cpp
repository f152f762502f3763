// The sample player: the "STUB" entry of the sample installer. The
// installer writes the player file as this program with the "PROJECTOR"
// data and the "SWFTERM" mark appended. The program reads its own file,
// finds the mark at its end and the data before it, and shows the data's
// text in a window.
//
// The data starts with the line "#PROJECTOR" and the mark is the line
// "#SWFTERM". Both words also lie in this program's own bytes, so the mark
// is looked for from the end of the file and the start from the mark
// backwards: the appended copies come last.
#include "platform/win32.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr DWORD PLAYER_FILE_LIMIT = 1 << 20;
constexpr int PLAYER_PATH_SIZE = 300;
inline constexpr char PLAYER_CLASS[] = "BubblesPlayer";
inline constexpr char PLAYER_START[] = "#PROJECTOR";
inline constexpr char PLAYER_END[] = "#SWFTERM";

char OwnFile[PLAYER_FILE_LIMIT + 1];
char OwnPath[PLAYER_PATH_SIZE];
const char* Shown = "";

// The last place where word occurs in text[0, end), or null.
const char* FindLast(const char* text, std::size_t end, const char* word)
{
    std::size_t n = std::strlen(word);
    for (std::size_t at = end >= n ? end - n + 1 : 0; at-- > 0;) {
        if (std::memcmp(text + at, word, n) == 0)
            return text + at;
    }
    return nullptr;
}

// Finds the appended data in the own file; Shown is its text.
bool FindAppendedData()
{
    DWORD n = GetModuleFileNameA(nullptr, OwnPath, PLAYER_PATH_SIZE);
    if (n == 0 || n >= PLAYER_PATH_SIZE)
        return false;
    HANDLE file = CreateFileA(OwnPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = 0;
    BOOL read = ReadFile(file, OwnFile, PLAYER_FILE_LIMIT, &size, nullptr);
    CloseHandle(file);
    if (!read)
        return false;
    const char* end = FindLast(OwnFile, size, PLAYER_END);
    if (end == nullptr)
        return false;
    const char* start = FindLast(OwnFile, static_cast<std::size_t>(end - OwnFile), PLAYER_START);
    if (start == nullptr)
        return false;
    start += std::strlen(PLAYER_START);
    while (*start == '\r' || *start == '\n')
        ++start;
    OwnFile[end - OwnFile] = 0;
    Shown = start;
    return true;
}

LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        InflateRect(&area, -16, -16);
        DrawTextA(dc, Shown, -1, &area, DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    if (!FindAppendedData()) {
        MessageBoxA(nullptr, "This player carries no PROJECTOR data up to a SWFTERM mark.", "Bubbles Player",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PlayerWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = PLAYER_CLASS;
    if (RegisterClassA(&windowClass) == 0)
        return 1;
    HWND window = CreateWindowExA(0, PLAYER_CLASS, "Bubbles Player", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 480, 320, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    ShowWindow(window, show);
    UpdateWindow(window);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
