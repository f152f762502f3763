// user32 window classes and windows: the window table, its tree in Z
// order, the desktop, the windows of other programs that the sandbox
// describes, and the calls that create, walk, name, move, show and
// destroy windows.
#include "hostwin/core/machine.h"
#include "hostwin/user32/window_list.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int CLASS_SLOTS = 32;
// Sandbox windows: sections [Window1] ... [Window16] of machine.ini.
constexpr int FOREIGN_WINDOWS = 16;
constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;
// Where a top-level window asked to be placed by default goes, and its
// default size.
constexpr int DEFAULT_X = 26;
constexpr int DEFAULT_Y = 26;
constexpr int DEFAULT_WIDTH = 640;
constexpr int DEFAULT_HEIGHT = 480;
// Atoms of registered classes count up from here, as on Windows.
constexpr ATOM FIRST_CLASS_ATOM = 0xC000;

struct ClassSlot {
    bool used;
    char name[CLASS_NAME_SIZE];
    WindowKind kind;
    WNDPROC procedure;
    UINT style;
};

WindowSlot Windows[WINDOW_SLOTS];
ClassSlot Classes[CLASS_SLOTS];
bool ListReady = false;
int ForegroundIndex = -1;
char SettingText[WINDOW_TEXT_SIZE];
char EventText[WINDOW_TEXT_SIZE * 2 + 256];
char QuotedTitle[WINDOW_TEXT_SIZE * 2 + 3];

char Fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (Fold(*a) != Fold(*b))
            return false;
    }
    return *a == *b;
}

void CopyText(char* out, std::size_t capacity, const char* text)
{
    std::size_t n = 0;
    if (text != nullptr) {
        while (n + 1 < capacity && text[n] != '\0') {
            out[n] = text[n];
            ++n;
        }
    }
    out[n] = '\0';
}

bool Setting(const char* section, const char* key)
{
    return MachineSetting(section, key, std::strlen(key), SettingText, sizeof SettingText) != 0;
}

int SettingNumber(const char* section, const char* key, int fallback)
{
    if (!Setting(section, key))
        return fallback;
    char* end = nullptr;
    long value = std::strtol(SettingText, &end, 10);
    return (end != SettingText && *end == '\0') ? static_cast<int>(value) : fallback;
}

bool IsTopmost(int index)
{
    return (Windows[index].exStyle & WS_EX_TOPMOST) != 0;
}

}  // namespace

RECT WindowFrame(DWORD style, DWORD exStyle)
{
    RECT frame{0, 0, 0, 0};
    LONG edge = 0;
    if (style & WS_CHILD)
        edge = (style & WS_BORDER) ? 1 : 0;
    else if (style & WS_THICKFRAME)
        edge = 4;
    else if ((style & WS_DLGFRAME) || (style & DS_MODALFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        edge = 3;
    else if (style & WS_BORDER)
        edge = 1;
    frame.left = frame.top = frame.right = frame.bottom = edge;
    if (!(style & WS_CHILD) && (style & WS_CAPTION) == WS_CAPTION)
        frame.top += 18;
    return frame;
}

namespace {

void RecordForeign(const char* what, int index)
{
    QuoteText(Windows[index].text, QuotedTitle, sizeof QuotedTitle);
    std::snprintf(EventText, sizeof EventText, "%s %s", what, QuotedTitle);
    RecordEvent(EventText);
}

void FreeSlot(int index)
{
    WindowSlot& w = Windows[index];
    std::uint16_t generation = w.generation;
    w = WindowSlot{};
    w.generation = static_cast<std::uint16_t>(generation + 1 == 0 ? 1 : generation + 1);
    w.parent = w.owner = w.firstChild = w.next = w.previous = -1;
    if (ForegroundIndex == index)
        ForegroundIndex = -1;
}

// A foreign window goes away with the windows it owns.
void CloseForeign(int index)
{
    for (int i = 1; i < WINDOW_SLOTS; ++i) {
        if (Windows[i].used && Windows[i].owner == index && Windows[i].kind == WindowKind::Foreign)
            CloseForeign(i);
    }
    RecordForeign("window closed", index);
    UnlinkWindow(index);
    FreeSlot(index);
}

void CreateForeignWindows()
{
    int made[FOREIGN_WINDOWS + 1];
    for (int n = 1; n <= FOREIGN_WINDOWS; ++n) {
        made[n] = -1;
        char section[16];
        std::snprintf(section, sizeof section, "Window%d", n);
        if (!Setting(section, "Title"))
            continue;
        int index = NewWindowSlot();
        if (index < 0)
            break;
        WindowSlot& w = Windows[index];
        w.used = true;
        w.kind = WindowKind::Foreign;
        CopyText(w.text, sizeof w.text, SettingText);
        w.classIndex = BuiltInClass(Setting(section, "Class") ? SettingText : "ForeignWindow",
                                    WindowKind::Foreign);
        w.style = WS_OVERLAPPEDWINDOW;
        if (SettingNumber(section, "Visible", 1) != 0)
            w.style |= WS_VISIBLE;
        if (SettingNumber(section, "Iconic", 0) != 0)
            w.style |= WS_MINIMIZE;
        if (SettingNumber(section, "Topmost", 0) != 0)
            w.exStyle |= WS_EX_TOPMOST;
        int owner = SettingNumber(section, "Owner", 0);
        if (owner >= 1 && owner < n && made[owner] >= 0) {
            w.owner = made[owner];
            w.style = WS_POPUP | (w.style & (WS_VISIBLE | WS_MINIMIZE));
        }
        w.rect = RECT{100, 100, 500, 400};
        // Listed from the top of the Z order down.
        LinkWindow(index, 0, false);
        made[n] = index;
    }
}

}  // namespace

// ---- the table --------------------------------------------------------------

unsigned long CurrentThreadId()
{
    return static_cast<unsigned long>(pthread_self());
}

WindowSlot* WindowAt(int index)
{
    return (index >= 0 && index < WINDOW_SLOTS && Windows[index].used) ? &Windows[index] : nullptr;
}

// A handle is the slot's generation in the high half and (slot + 1) * 2
// in the low half: never 0, never a small number that code might take
// for a resource id or a count.
HWND HandleOfWindow(int index)
{
    if (index < 0 || index >= WINDOW_SLOTS || !Windows[index].used)
        return nullptr;
    auto value = (static_cast<std::uintptr_t>(Windows[index].generation) << 16) |
                 static_cast<std::uintptr_t>((index + 1) * 2);
    return reinterpret_cast<HWND>(value);
}

int WindowIndexOf(HWND window)
{
    auto value = reinterpret_cast<std::uintptr_t>(window);
    if (value == 0 || (value >> 32) != 0 || (value & 1) != 0)
        return -1;
    std::uintptr_t low = value & 0xFFFF;
    if (low < 2 || low / 2 > static_cast<std::uintptr_t>(WINDOW_SLOTS))
        return -1;
    int index = static_cast<int>(low / 2 - 1);
    if (!Windows[index].used || Windows[index].generation != (value >> 16))
        return -1;
    return index;
}

WindowSlot* WindowOf(HWND window)
{
    EnsureWindowList();
    int index = WindowIndexOf(window);
    return index < 0 ? nullptr : &Windows[index];
}

int NewWindowSlot()
{
    for (int i = 1; i < WINDOW_SLOTS; ++i) {
        if (!Windows[i].used) {
            std::uint16_t generation = Windows[i].generation == 0 ? 1 : Windows[i].generation;
            Windows[i] = WindowSlot{};
            Windows[i].generation = generation;
            Windows[i].parent = Windows[i].owner = Windows[i].firstChild = -1;
            Windows[i].next = Windows[i].previous = -1;
            Windows[i].classIndex = -1;
            return i;
        }
    }
    return -1;
}

void LinkWindow(int index, int parent, bool top)
{
    WindowSlot& w = Windows[index];
    w.parent = parent;
    w.previous = w.next = -1;
    int first = Windows[parent].firstChild;
    if (first < 0) {
        Windows[parent].firstChild = index;
        return;
    }
    if (top) {
        // Topmost windows stay above the others: a window that is not
        // topmost goes below the last of them.
        int above = -1;
        if (parent == 0 && !IsTopmost(index)) {
            for (int i = first; i >= 0 && IsTopmost(i); i = Windows[i].next)
                above = i;
        }
        if (above < 0) {
            w.next = first;
            Windows[first].previous = index;
            Windows[parent].firstChild = index;
        } else {
            w.previous = above;
            w.next = Windows[above].next;
            if (w.next >= 0)
                Windows[w.next].previous = index;
            Windows[above].next = index;
        }
        return;
    }
    int last = first;
    while (Windows[last].next >= 0)
        last = Windows[last].next;
    Windows[last].next = index;
    w.previous = last;
}

void UnlinkWindow(int index)
{
    WindowSlot& w = Windows[index];
    if (w.parent < 0)
        return;
    if (w.previous >= 0)
        Windows[w.previous].next = w.next;
    else
        Windows[w.parent].firstChild = w.next;
    if (w.next >= 0)
        Windows[w.next].previous = w.previous;
    w.next = w.previous = -1;
}

void RaiseWindow(int index)
{
    int parent = Windows[index].parent;
    if (parent < 0)
        return;
    UnlinkWindow(index);
    LinkWindow(index, parent, true);
}

int BuiltInClass(const char* name, WindowKind kind)
{
    int index = FindClass(name);
    if (index >= 0)
        return index;
    for (int i = 0; i < CLASS_SLOTS; ++i) {
        if (!Classes[i].used) {
            Classes[i] = ClassSlot{true, {}, kind, nullptr, 0};
            CopyText(Classes[i].name, sizeof Classes[i].name, name);
            return i;
        }
    }
    return -1;
}

int FindClass(const char* name)
{
    if (name == nullptr)
        return -1;
    if (IS_INTRESOURCE(name)) {
        auto atom = static_cast<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(name));
        if (atom >= FIRST_CLASS_ATOM && atom < FIRST_CLASS_ATOM + CLASS_SLOTS &&
            Classes[atom - FIRST_CLASS_ATOM].used)
            return static_cast<int>(atom - FIRST_CLASS_ATOM);
        // The dialog class's atom is its number.
        return atom == 32770 ? FindClass("#32770") : -1;
    }
    for (int i = 0; i < CLASS_SLOTS; ++i) {
        if (Classes[i].used && SameNoCase(Classes[i].name, name))
            return i;
    }
    return -1;
}

const char* ClassNameOf(int classIndex)
{
    return (classIndex >= 0 && classIndex < CLASS_SLOTS) ? Classes[classIndex].name : "";
}

void EnsureWindowList()
{
    if (ListReady)
        return;
    ListReady = true;
    // Generations run on across resets, so that no handle of an earlier
    // window list names a window of this one.
    for (int i = 0; i < WINDOW_SLOTS; ++i) {
        auto generation = static_cast<std::uint16_t>(Windows[i].generation + 1);
        Windows[i] = WindowSlot{};
        Windows[i].generation = generation == 0 ? 1 : generation;
        Windows[i].parent = Windows[i].owner = Windows[i].firstChild = -1;
        Windows[i].next = Windows[i].previous = -1;
    }
    WindowSlot& desktop = Windows[0];
    desktop.used = true;
    desktop.kind = WindowKind::Desktop;
    desktop.classIndex = BuiltInClass("#32769", WindowKind::Desktop);
    desktop.style = WS_POPUP | WS_VISIBLE;
    desktop.rect = RECT{0, 0, SettingNumber("Machine", "ScreenWidth", SCREEN_WIDTH),
                        SettingNumber("Machine", "ScreenHeight", SCREEN_HEIGHT)};
    BuiltInClass("#32770", WindowKind::Dialog);
    BuiltInClass("Static", WindowKind::Static);
    BuiltInClass("Button", WindowKind::Button);
    CreateForeignWindows();
}

void ResetWindowList()
{
    for (ClassSlot& c : Classes)
        c = ClassSlot{};
    ListReady = false;
    ForegroundIndex = -1;
}

void ResetWindowModule()
{
    ResetWindowList();
    ResetMessageQueues();
    ResetMessageBoxes();
    ResetLibraries();
}

void RegisterCommonControls(DWORD classes)
{
    EnsureWindowList();
    if (classes & ICC_PROGRESS_CLASS)
        BuiltInClass("msctls_progress32", WindowKind::Progress);
}

bool CommonControlsReady()
{
    return FindClass("msctls_progress32") >= 0;
}

LRESULT CallWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    int index = WindowIndexOf(window);
    if (index < 0)
        return 0;
    WindowSlot& w = Windows[index];
    switch (w.kind) {
    case WindowKind::Plain:
        return w.procedure != nullptr ? w.procedure(window, message, wParam, lParam)
                                      : DefWindowProcA(window, message, wParam, lParam);
    case WindowKind::Dialog: return DialogProcedure(window, message, wParam, lParam);
    case WindowKind::Static: return StaticProcedure(window, message, wParam, lParam);
    case WindowKind::Button: return ButtonProcedure(window, message, wParam, lParam);
    case WindowKind::Progress: return ProgressProcedure(window, message, wParam, lParam);
    case WindowKind::Foreign: ForeignMessage(index, message, wParam, false); return 0;
    case WindowKind::Desktop: return 0;
    }
    return 0;
}

// Other programs' windows answer only the messages that close them.
void ForeignMessage(int index, UINT message, WPARAM wParam, bool posted)
{
    char name[32];
    switch (message) {
    case WM_QUIT: std::snprintf(name, sizeof name, "WM_QUIT"); break;
    case WM_CLOSE: std::snprintf(name, sizeof name, "WM_CLOSE"); break;
    case WM_COMMAND:
        std::snprintf(name, sizeof name, "WM_COMMAND %u", static_cast<unsigned>(LOWORD(wParam)));
        break;
    default: std::snprintf(name, sizeof name, "message 0x%04X", message); break;
    }
    char what[64];
    std::snprintf(what, sizeof what, "%s %s to window", posted ? "post" : "send", name);
    RecordForeign(what, index);
    bool closes = (message == WM_QUIT && posted) || message == WM_CLOSE ||
                  (message == WM_COMMAND && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK));
    if (closes)
        CloseForeign(index);
}

void QuoteText(const char* text, char* out, std::size_t capacity)
{
    std::size_t used = 0;
    auto put = [&](char c) {
        if (used + 2 < capacity)
            out[used++] = c;
    };
    put('"');
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        switch (*p) {
        case '\\': put('\\'); put('\\'); break;
        case '"': put('\\'); put('"'); break;
        case '\r': put('\\'); put('r'); break;
        case '\n': put('\\'); put('n'); break;
        default: put(*p);
        }
    }
    out[used++] = '"';
    out[used] = '\0';
}

// ---- classes ----------------------------------------------------------------

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass)
{
    EnsureWindowList();
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(windowClass->lpszClassName) || windowClass->lpszClassName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindClass(windowClass->lpszClassName) >= 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    int index = BuiltInClass(windowClass->lpszClassName, WindowKind::Plain);
    if (index < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Classes[index].procedure = windowClass->lpfnWndProc;
    Classes[index].style = windowClass->style;
    return static_cast<ATOM>(FIRST_CLASS_ATOM + index);
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass)
{
    if (windowClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXA extended{sizeof(WNDCLASSEXA), windowClass->style, windowClass->lpfnWndProc,
                         windowClass->cbClsExtra, windowClass->cbWndExtra,
                         windowClass->hInstance, windowClass->hIcon, windowClass->hCursor,
                         windowClass->hbrBackground, windowClass->lpszMenuName,
                         windowClass->lpszClassName, nullptr};
    return RegisterClassExA(&extended);
}

// ---- creation and destruction -------------------------------------------

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID parameter)
{
    EnsureWindowList();
    int classIndex = FindClass(className);
    if (classIndex < 0 || Classes[classIndex].kind == WindowKind::Desktop ||
        Classes[classIndex].kind == WindowKind::Foreign) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    int parentIndex = 0;
    int ownerIndex = -1;
    if (style & WS_CHILD) {
        parentIndex = WindowIndexOf(parent);
        if (parentIndex < 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    } else if (parent != nullptr) {
        // The owner of a top-level window is always a top-level window.
        ownerIndex = WindowIndexOf(parent);
        if (ownerIndex < 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        while (Windows[ownerIndex].parent > 0)
            ownerIndex = Windows[ownerIndex].parent;
    }
    int index = NewWindowSlot();
    if (index < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    WindowSlot& w = Windows[index];
    w.used = true;
    w.kind = Classes[classIndex].kind;
    w.classIndex = classIndex;
    w.procedure = Classes[classIndex].procedure;
    w.owner = ownerIndex;
    w.style = style & ~WS_VISIBLE;
    w.exStyle = exStyle;
    w.id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<std::intptr_t>(menu)) : 0;
    w.thread = CurrentThreadId();
    w.instance = instance;
    w.low = 0;
    w.high = 100;
    w.step = 10;
    if (!(style & WS_CHILD)) {
        if (x == CW_USEDEFAULT) {
            x = DEFAULT_X;
            y = DEFAULT_Y;
        }
        if (width == CW_USEDEFAULT) {
            width = DEFAULT_WIDTH;
            height = DEFAULT_HEIGHT;
        }
        w.rect = RECT{x, y, x + width, y + height};
    } else {
        const WindowSlot& p = Windows[parentIndex];
        RECT frame = WindowFrame(p.style, p.exStyle);
        LONG left = p.rect.left + frame.left + (x == CW_USEDEFAULT ? 0 : x);
        LONG top = p.rect.top + frame.top + (y == CW_USEDEFAULT ? 0 : y);
        if (width == CW_USEDEFAULT)
            width = height = 0;
        w.rect = RECT{left, top, left + width, top + height};
    }
    LinkWindow(index, parentIndex, !(style & WS_CHILD));

    HWND window = HandleOfWindow(index);
    CREATESTRUCTA create{parameter, instance, menu, parent, height, width, y, x,
                         static_cast<LONG>(style), windowName, className, exStyle};
    if (CallWindow(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0) {
        CallWindow(window, WM_NCDESTROY, 0, 0);
        UnlinkWindow(index);
        FreeSlot(index);
        return nullptr;
    }
    RECT client = w.rect;
    CallWindow(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    if (CallWindow(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    if (!IsWindow(window))
        return nullptr;
    if (style & WS_VISIBLE) {
        if (style & WS_CHILD) {
            Windows[index].style |= WS_VISIBLE;
            Windows[index].needsPaint = true;
        } else {
            ShowWindow(window, SW_SHOW);
        }
    }
    return window;
}

namespace {

void SendDestroy(int index)
{
    HWND window = HandleOfWindow(index);
    CallWindow(window, WM_DESTROY, 0, 0);
    for (int child = Windows[index].firstChild; child >= 0; child = Windows[child].next) {
        if (Windows[child].used)
            SendDestroy(child);
    }
}

void SendFinalDestroy(int index)
{
    for (int child = Windows[index].firstChild; child >= 0;) {
        int next = Windows[child].next;
        SendFinalDestroy(child);
        child = next;
    }
    HWND window = HandleOfWindow(index);
    CallWindow(window, WM_NCDESTROY, 0, 0);
    ForgetQueuedMessages(window);
    UnlinkWindow(index);
    FreeSlot(index);
}

}  // namespace

BOOL WINAPI DestroyWindow(HWND window)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr || w->kind == WindowKind::Desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->kind == WindowKind::Foreign || w->thread != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (w->destroying)
        return TRUE;
    int index = WindowIndexOf(window);
    w->destroying = true;
    // Windows it owns go first.
    for (int i = 1; i < WINDOW_SLOTS; ++i) {
        if (Windows[i].used && Windows[i].owner == index && !Windows[i].destroying &&
            Windows[i].kind != WindowKind::Foreign)
            DestroyWindow(HandleOfWindow(i));
    }
    if (w->style & WS_VISIBLE) {
        w->style &= ~WS_VISIBLE;
        if (w->recorded == 1)
            RecordDialogClosed(index);
    }
    SendDestroy(index);
    if (Windows[index].used)
        SendFinalDestroy(index);
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName))
            CopyText(w->text, sizeof w->text, create->lpszName);
        return TRUE;
    }
    case WM_SETTEXT:
        CopyText(w->text, sizeof w->text, reinterpret_cast<const char*>(lParam));
        return TRUE;
    case WM_GETTEXT: {
        if (wParam == 0 || lParam == 0)
            return 0;
        auto* out = reinterpret_cast<char*>(lParam);
        std::size_t n = std::strlen(w->text);
        if (n > wParam - 1)
            n = wParam - 1;
        std::memcpy(out, w->text, n);
        out[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(std::strlen(w->text));
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_ERASEBKGND: return 1;
    default: return 0;
    }
}

// ---- visibility and painting state ---------------------------------------

namespace {

void MarkNeedsPaint(int index, bool withChildren)
{
    Windows[index].needsPaint = true;
    if (!withChildren)
        return;
    for (int child = Windows[index].firstChild; child >= 0; child = Windows[child].next)
        MarkNeedsPaint(child, !(Windows[child].style & WS_CLIPCHILDREN));
}

void ClearNeedsPaint(int index, bool withChildren)
{
    Windows[index].needsPaint = false;
    if (!withChildren)
        return;
    for (int child = Windows[index].firstChild; child >= 0; child = Windows[child].next)
        ClearNeedsPaint(child, !(Windows[child].style & WS_CLIPCHILDREN));
}

void PaintNow(int index)
{
    if (Windows[index].needsPaint && IsWindowVisible(HandleOfWindow(index)))
        CallWindow(HandleOfWindow(index), WM_PAINT, 0, 0);
    for (int child = Windows[index].firstChild; child >= 0;) {
        int next = Windows[child].next;
        if (Windows[child].used)
            PaintNow(child);
        child = next;
    }
}

}  // namespace

BOOL WINAPI ShowWindow(HWND window, int command)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr || w->kind == WindowKind::Desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    int index = WindowIndexOf(window);
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    if (command == static_cast<int>(SW_HIDE)) {
        if (wasVisible) {
            CallWindow(window, WM_SHOWWINDOW, FALSE, 0);
            Windows[index].style &= ~WS_VISIBLE;
            if (Windows[index].recorded == 1)
                RecordDialogClosed(index);
        }
        return wasVisible ? TRUE : FALSE;
    }
    if (!wasVisible)
        CallWindow(window, WM_SHOWWINDOW, TRUE, 0);
    if (!Windows[index].used)
        return FALSE;
    WindowSlot& shown = Windows[index];
    shown.style |= WS_VISIBLE;
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED)
        shown.style |= WS_MINIMIZE;
    else if (command == static_cast<int>(SW_SHOWNORMAL) || command == SW_RESTORE)
        shown.style &= ~WS_MINIMIZE;
    if (!wasVisible)
        MarkNeedsPaint(index, true);
    if (shown.parent == 0 && command != SW_SHOWNA)
        RaiseWindow(index);
    if (shown.kind == WindowKind::Dialog && !shown.box && shown.recorded == 0 && shown.modal)
        RecordDialogShown(index);
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI UpdateWindow(HWND window)
{
    if (WindowOf(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PaintNow(WindowIndexOf(window));
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL)
{
    EnsureWindowList();
    if (window == nullptr) {
        for (int child = Windows[0].firstChild; child >= 0; child = Windows[child].next)
            MarkNeedsPaint(child, true);
        return TRUE;
    }
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    MarkNeedsPaint(WindowIndexOf(window), !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND window, const RECT*)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ClearNeedsPaint(WindowIndexOf(window), !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}

HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    w->needsPaint = false;
    auto dc = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x1000 + WindowIndexOf(window) * 4));
    if (paint != nullptr) {
        *paint = PAINTSTRUCT{};
        paint->hdc = dc;
        GetClientRect(window, &paint->rcPaint);
    }
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT*)
{
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window)
{
    return WindowOf(window) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND window)
{
    int index = WindowOf(window) != nullptr ? WindowIndexOf(window) : -1;
    if (index < 0)
        return FALSE;
    for (; index > 0; index = Windows[index].parent) {
        if (!(Windows[index].style & WS_VISIBLE))
            return FALSE;
    }
    return TRUE;
}

BOOL WINAPI IsIconic(HWND window)
{
    WindowSlot* w = WindowOf(window);
    return (w != nullptr && (w->style & WS_MINIMIZE)) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND window)
{
    WindowSlot* w = WindowOf(window);
    return (w != nullptr && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == (enable == FALSE))
        return wasDisabled ? TRUE : FALSE;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    CallWindow(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

// ---- the tree -----------------------------------------------------------------

HWND WINAPI GetWindow(HWND window, UINT relation)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    int found = -1;
    switch (relation) {
    case GW_CHILD: found = w->firstChild; break;
    case GW_HWNDNEXT: found = w->next; break;
    case GW_HWNDPREV: found = w->previous; break;
    case GW_OWNER: found = w->owner; break;
    case GW_HWNDFIRST: found = w->parent >= 0 ? Windows[w->parent].firstChild : WindowIndexOf(window); break;
    case GW_HWNDLAST:
        found = WindowIndexOf(window);
        while (Windows[found].next >= 0)
            found = Windows[found].next;
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    return found >= 0 ? HandleOfWindow(found) : nullptr;
}

HWND WINAPI GetDesktopWindow()
{
    EnsureWindowList();
    return HandleOfWindow(0);
}

HWND WINAPI GetParent(HWND window)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (w->style & WS_CHILD)
        return HandleOfWindow(w->parent);
    return w->owner >= 0 ? HandleOfWindow(w->owner) : nullptr;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName)
{
    EnsureWindowList();
    int classIndex = -1;
    if (className != nullptr) {
        classIndex = FindClass(className);
        if (classIndex < 0) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
    }
    for (int i = Windows[0].firstChild; i >= 0; i = Windows[i].next) {
        if (classIndex >= 0 && Windows[i].classIndex != classIndex)
            continue;
        if (windowName != nullptr && !SameNoCase(Windows[i].text, windowName))
            continue;
        return HandleOfWindow(i);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// ---- text, class, style, geometry --------------------------------------------

int WINAPI GetWindowTextA(HWND window, LPSTR text, int size)
{
    if (text != nullptr && size > 0)
        text[0] = '\0';
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (text == nullptr || size <= 0)
        return 0;
    if (w->kind != WindowKind::Foreign && w->thread == CurrentThreadId())
        return static_cast<int>(CallWindow(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                           reinterpret_cast<LPARAM>(text)));
    CopyText(text, static_cast<std::size_t>(size), w->text);
    return static_cast<int>(std::strlen(text));
}

int WINAPI GetWindowTextLengthA(HWND window)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(std::strlen(w->text));
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->kind == WindowKind::Foreign) {
        CopyText(w->text, sizeof w->text, text);
        return TRUE;
    }
    return CallWindow(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int WINAPI GetClassNameA(HWND window, LPSTR name, int size)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr || name == nullptr || size <= 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    CopyText(name, static_cast<std::size_t>(size), ClassNameOf(w->classIndex));
    return static_cast<int>(std::strlen(name));
}

LONG WINAPI GetWindowLongA(HWND window, int index)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_ID: return w->id;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr || rect == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = w->rect;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr || rect == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT frame = WindowFrame(w->style, w->exStyle);
    LONG width = w->rect.right - w->rect.left - frame.left - frame.right;
    LONG height = w->rect.bottom - w->rect.top - frame.top - frame.bottom;
    *rect = RECT{0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr || w->kind == WindowKind::Desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    LONG left = x;
    LONG top = y;
    if ((w->style & WS_CHILD) && w->parent > 0) {
        const WindowSlot& p = Windows[w->parent];
        RECT frame = WindowFrame(p.style, p.exStyle);
        left += p.rect.left + frame.left;
        top += p.rect.top + frame.top;
    }
    LONG dx = left - w->rect.left;
    LONG dy = top - w->rect.top;
    w->rect = RECT{left, top, left + width, top + height};
    // Children keep their place in the window.
    for (int i = 1; i < WINDOW_SLOTS; ++i) {
        int up = i;
        while (up > 0 && Windows[up].used && up != WindowIndexOf(window))
            up = Windows[up].parent;
        if (i != WindowIndexOf(window) && up == WindowIndexOf(window)) {
            Windows[i].rect.left += dx;
            Windows[i].rect.right += dx;
            Windows[i].rect.top += dy;
            Windows[i].rect.bottom += dy;
        }
    }
    if (repaint && IsWindowVisible(window))
        MarkNeedsPaint(WindowIndexOf(window), !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND window)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr || w->kind == WindowKind::Desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    int index = WindowIndexOf(window);
    int top = index;
    while (Windows[top].parent > 0)
        top = Windows[top].parent;
    RaiseWindow(top);
    ForegroundIndex = top;
    RecordForeign("foreground", index);
    return TRUE;
}

HWND WINAPI GetForegroundWindow()
{
    EnsureWindowList();
    return ForegroundIndex >= 0 ? HandleOfWindow(ForegroundIndex) : nullptr;
}
