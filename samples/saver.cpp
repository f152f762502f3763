// Bubbles: the sample screensaver that the sample installer installs.
//
// The installed file is a glue archive: this program is its first entry,
// and the data entries follow it. The program reads them from its own file
// with the project's reader: record 1, the scene (bubble count, colours,
// and the companion files that /U removes), and record 2, a line of text
// that drifts across the screen. While the installer copies the program it
// writes its 20-byte patch record where PatchArea's marker was; byte 5 of
// the record (PatchValueA - PatchValueB) sets the speed of the bubbles.
//
//   /s      run full screen until a key, a click or a move of the mouse
//   /c      a small about box (also with no argument)
//   /p HWND preview in the display settings: not drawn, the program ends
//   /U      uninstall: the uninstall key, the system.ini line if it names
//           this program, and the files (in-use ones at the next start)
#include "archive/archive.h"
#include "platform/win32.h"
#include "shell/shell.h"

#include <cstdint>
#include <cstring>

// The patch marker with room for the parameter block that replaces it: the
// 8-byte header "3U3G" + length, then the 20-byte record. The installer
// patches the first marker in the file; the library never carries the
// marker's 8 bytes (scrambler/patch.h), so this is the only one. PatchArea
// lies at the start of the code section all the same, in this program's
// own object, which the linker places before the library's. Code is mapped
// read-only, which is all the program needs: it only reads the record.
// Reads go through a volatile pointer, so that the compiler does not fold
// the marker's constant bytes into them.
extern "C" {
__attribute__((section(".text"), used, aligned(16))) const std::uint8_t PatchArea[8 + 20] = {
    0x31, 0x55, 0x4C, 0x47, 0x32, 0x55, 0x4C, 0x47};
}

namespace {

constexpr int SAVER_MAX_BUBBLES = 64;
constexpr int SAVER_MAX_COLOURS = 16;
constexpr int SAVER_MAX_REMOVE = 8;
constexpr int SAVER_NAME_SIZE = 64;
constexpr int SAVER_TEXT_SIZE = 4096;
constexpr int SAVER_PATH_SIZE = 300;
constexpr UINT_PTR SAVER_TIMER = 1;
constexpr int SAVER_MOUSE_SLACK = 4;

inline constexpr char SAVER_CLASS[] = "BubblesSaver";
inline constexpr char UNINSTALL_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";

struct Bubble {
    int x, y, dx, dy, radius;
    COLORREF colour;
};

// What the data entries and the patch record say.
int BubbleCount = 24;
int ColourCount = 0;
COLORREF Colours[SAVER_MAX_COLOURS];
int RemoveCount = 0;
char RemoveNames[SAVER_MAX_REMOVE][SAVER_NAME_SIZE];
char Banner[SAVER_NAME_SIZE * 2] = "";
int Speed = 3;
bool PatchFound = false;
int DataEntries = 0;

// The running animation.
Bubble Bubbles[SAVER_MAX_BUBBLES];
int ScreenWidth = 0;
int ScreenHeight = 0;
int BannerX = 0;
POINT FirstMouse = {-1, -1};
std::uint32_t Random = 12345;

char SceneText[SAVER_TEXT_SIZE + 1];
char BannerText[SAVER_TEXT_SIZE + 1];
char OwnPath[SAVER_PATH_SIZE];
char ShortPath[SAVER_PATH_SIZE];
char KeyName[SAVER_PATH_SIZE];

int NextRandom(int below)
{
    Random = Random * 1103515245u + 12345u;
    return static_cast<int>((Random >> 16) % static_cast<std::uint32_t>(below));
}

bool SameNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

int ParseInt(const char*& p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    int value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10 + (*p++ - '0');
    return value;
}

// Copies the rest of the line at p into out (size bytes), without the
// spaces at its ends.
void TakeRest(const char* p, char* out, int size)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    int n = 0;
    while (p[n] != 0 && p[n] != '\r' && p[n] != '\n' && n < size - 1) {
        out[n] = p[n];
        ++n;
    }
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t'))
        --n;
    out[n] = 0;
}

bool StartsWith(const char* line, const char* word)
{
    std::size_t n = std::strlen(word);
    return std::strncmp(line, word, n) == 0 && (line[n] == ' ' || line[n] == '\t');
}

// The scene: "bubbles N", "colour R G B", "remove FILE" lines; '#' starts
// a comment line.
void ReadScene(const char* text)
{
    const char* line = text;
    while (*line != 0) {
        const char* p = line;
        if (StartsWith(p, "bubbles")) {
            p += 7;
            int n = ParseInt(p);
            BubbleCount = n < 1 ? 1 : n > SAVER_MAX_BUBBLES ? SAVER_MAX_BUBBLES : n;
        } else if (StartsWith(p, "colour") && ColourCount < SAVER_MAX_COLOURS) {
            p += 6;
            int r = ParseInt(p), g = ParseInt(p), b = ParseInt(p);
            Colours[ColourCount++] = RGB(r & 0xFF, g & 0xFF, b & 0xFF);
        } else if (StartsWith(p, "remove") && RemoveCount < SAVER_MAX_REMOVE) {
            TakeRest(p + 6, RemoveNames[RemoveCount], SAVER_NAME_SIZE);
            // Only plain names in the Windows directory, never a path.
            if (RemoveNames[RemoveCount][0] != 0 && std::strpbrk(RemoveNames[RemoveCount], "\\/:") == nullptr)
                ++RemoveCount;
        }
        while (*line != 0 && *line != '\n')
            ++line;
        if (*line == '\n')
            ++line;
    }
}

// Restores one entry of the own archive into text (at most SAVER_TEXT_SIZE
// bytes, NUL-terminated).
bool ReadEntry(const std::uint8_t* record, char* text)
{
    char name[17];
    std::memcpy(name, record + RECORD_NAME, 16);
    name[16] = 0;
    std::int32_t size = EntryOriginalSize(name);
    if (size < 0)
        return false;
    if (size > SAVER_TEXT_SIZE)
        size = SAVER_TEXT_SIZE;
    std::memset(text, 0, SAVER_TEXT_SIZE + 1);
    return ExtractEntryToMemory(name, reinterpret_cast<std::uint8_t*>(text), size) != 0;
}

// Everything the program learns about itself: the patch record in its
// memory, and its data entries from its own file.
void LoadOwnData()
{
    const volatile std::uint8_t* area = PatchArea;
    if (area[0] == '3' && area[1] == 'U' && area[2] == '3' && area[3] == 'G' && area[4] == 20) {
        PatchFound = true;
        int speed = area[8 + 5];
        Speed = speed < 1 ? 1 : speed > 20 ? 20 : speed;
    }
    EnableFailureLatch(0);
    HANDLE own = OpenInputArchive(nullptr);
    if (own == INVALID_HANDLE_VALUE)
        return;
    DataEntries = InputEntryCount() - 1;
    const std::uint8_t* scene = InputEntryRecord(1);
    if (scene != nullptr && ReadEntry(scene, SceneText))
        ReadScene(SceneText);
    const std::uint8_t* banner = InputEntryRecord(2);
    if (banner != nullptr && ReadEntry(banner, BannerText))
        TakeRest(BannerText, Banner, sizeof Banner);
    CloseArchive(own);
    if (ColourCount == 0) {
        Colours[0] = RGB(80, 160, 255);
        ColourCount = 1;
    }
}

void StartBubbles()
{
    Random = GetTickCount() | 1;
    for (int i = 0; i < BubbleCount; ++i) {
        Bubble& b = Bubbles[i];
        b.radius = 10 + NextRandom(50);
        b.x = NextRandom(ScreenWidth > 0 ? ScreenWidth : 1);
        b.y = NextRandom(ScreenHeight > 0 ? ScreenHeight : 1);
        b.dx = (NextRandom(2) != 0 ? 1 : -1) * (1 + NextRandom(Speed + 1));
        b.dy = -(1 + NextRandom(Speed + 1));
        b.colour = Colours[i % ColourCount];
    }
    BannerX = ScreenWidth;
}

void MoveBubbles()
{
    for (int i = 0; i < BubbleCount; ++i) {
        Bubble& b = Bubbles[i];
        b.x += b.dx;
        b.y += b.dy;
        if (b.x < -b.radius)
            b.x = ScreenWidth + b.radius;
        if (b.x > ScreenWidth + b.radius)
            b.x = -b.radius;
        if (b.y < -b.radius)
            b.y = ScreenHeight + b.radius;
    }
    BannerX -= Speed;
    if (BannerX < -static_cast<int>(std::strlen(Banner)) * 12)
        BannerX = ScreenWidth;
}

// Draws a frame into a memory bitmap, then onto the screen in one go.
void DrawFrame(HDC target)
{
    HDC frame = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, ScreenWidth, ScreenHeight);
    HGDIOBJ oldBitmap = SelectObject(frame, bitmap);
    RECT all = {0, 0, ScreenWidth, ScreenHeight};
    FillRect(frame, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ oldBrush = SelectObject(frame, GetStockObject(NULL_BRUSH));
    for (int i = 0; i < BubbleCount; ++i) {
        const Bubble& b = Bubbles[i];
        HPEN pen = CreatePen(PS_SOLID, 3, b.colour);
        HGDIOBJ oldPen = SelectObject(frame, pen);
        Ellipse(frame, b.x - b.radius, b.y - b.radius, b.x + b.radius, b.y + b.radius);
        SelectObject(frame, oldPen);
        DeleteObject(pen);
    }
    SelectObject(frame, oldBrush);
    if (Banner[0] != 0) {
        SetBkMode(frame, TRANSPARENT);
        SetTextColor(frame, RGB(255, 255, 255));
        TextOutA(frame, BannerX, ScreenHeight / 2, Banner, static_cast<int>(std::strlen(Banner)));
    }
    BitBlt(target, 0, 0, ScreenWidth, ScreenHeight, frame, 0, 0, SRCCOPY);
    SelectObject(frame, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(frame);
}

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        SetTimer(window, SAVER_TIMER, 30, nullptr);
        return 0;
    case WM_TIMER:
        MoveBubbles();
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        DrawFrame(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_MOUSEMOVE: {
        POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (FirstMouse.x < 0) {
            FirstMouse = at;
            return 0;
        }
        if (at.x - FirstMouse.x > SAVER_MOUSE_SLACK || FirstMouse.x - at.x > SAVER_MOUSE_SLACK ||
            at.y - FirstMouse.y > SAVER_MOUSE_SLACK || FirstMouse.y - at.y > SAVER_MOUSE_SLACK)
            DestroyWindow(window);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        KillTimer(window, SAVER_TIMER);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

int RunFullScreen(HINSTANCE instance)
{
    LoadOwnData();
    ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    StartBubbles();
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = SaverWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = nullptr;
    windowClass.lpszClassName = SAVER_CLASS;
    if (RegisterClassA(&windowClass) == 0)
        return 1;
    HWND window = CreateWindowExA(WS_EX_TOPMOST, SAVER_CLASS, "Bubbles", WS_POPUP | WS_VISIBLE, 0, 0,
                                  ScreenWidth, ScreenHeight, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    ShowCursor(FALSE);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    ShowCursor(TRUE);
    return 0;
}

void ShowAbout()
{
    LoadOwnData();
    char text[512];
    wsprintfA(text,
              "Bubbles, the sample screensaver of saverpack.\n\n"
              "Data entries in its file: %d\nBubbles: %d, colours: %d\n"
              "Patch record: %s (speed %d)",
              DataEntries < 0 ? 0 : DataEntries, BubbleCount, ColourCount, PatchFound ? "found" : "none", Speed);
    MessageBoxA(nullptr, text, "About Bubbles", MB_OK | MB_ICONINFORMATION);
}

// Deletes path now, or at the next start of Windows when it is in use,
// through the shell module's delayed deletion.
void RemoveFile(const char* path)
{
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return;
    if (!DeleteFileA(path))
        DeleteAtReboot(path, nullptr);
}

int Uninstall()
{
    LoadOwnData();
    DWORD n = GetModuleFileNameA(nullptr, OwnPath, SAVER_PATH_SIZE);
    if (n == 0 || n >= SAVER_PATH_SIZE)
        return 1;
    const char* name = std::strrchr(OwnPath, '\\');
    name = name != nullptr ? name + 1 : OwnPath;
    if (std::strlen(UNINSTALL_KEY) + std::strlen(name) < SAVER_PATH_SIZE) {
        std::strcpy(KeyName, UNINSTALL_KEY);
        std::strcat(KeyName, name);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, KeyName);
    }
    // The active screensaver is named by its short path or its long one.
    char active[SAVER_PATH_SIZE];
    GetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "", active, SAVER_PATH_SIZE, "system.ini");
    DWORD s = GetShortPathNameA(OwnPath, ShortPath, SAVER_PATH_SIZE);
    if (s == 0 || s >= SAVER_PATH_SIZE)
        ShortPath[0] = 0;
    if (active[0] != 0 && (SameNoCase(active, OwnPath) || (ShortPath[0] != 0 && SameNoCase(active, ShortPath)))) {
        WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", nullptr, "system.ini");
        SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_UPDATEINIFILE);
    }
    // Windows NT reads the active screensaver from the user's desktop
    // settings too.
    const char* desktop = ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "SCRNSAVE.EXE");
    HKEY key = nullptr;
    if (desktop != nullptr && (SameNoCase(desktop, OwnPath) || (ShortPath[0] != 0 && SameNoCase(desktop, ShortPath))) &&
        RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, "SCRNSAVE.EXE");
        RegCloseKey(key);
    }
    for (int i = 0; i < RemoveCount; ++i) {
        const char* path = WindowsPath(RemoveNames[i]);
        if (!SameNoCase(path, OwnPath))
            RemoveFile(path);
    }
    // The program itself is running, so on Windows it goes at the next start.
    RemoveFile(OwnPath);
    return 0;
}

// The option letter of the command line, lower case: s, c, p or u; 'c'
// without one, as Windows starts a screensaver for its settings.
char OptionLetter(const char* commandLine)
{
    const char* p = commandLine;
    if (*p == '"') {
        ++p;
        while (*p != 0 && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else {
        while (*p != 0 && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '/' || *p == '-')
        ++p;
    char c = *p;
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    return c == 0 ? 'c' : c;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    switch (OptionLetter(GetCommandLineA())) {
    case 's': return RunFullScreen(instance);
    case 'u': return Uninstall();
    case 'p': return 0;
    case 'c':
    default: ShowAbout(); return 0;
    }
}
