// user32 window classes and windows: the calls that register classes,
// create, destroy, show, paint, name and move windows, and that call a
// window's procedure (SendMessageA, DispatchMessageA).
#include "hostwin/user32/desktop.h"
#include "hostwin/user32/dialog_events.h"
#include "hostwin/user32/queue.h"
#include "hostwin/user32/window_list.h"

#include <cstring>

namespace {

// Where a top-level window asked to be placed by default goes, and its
// default size.
constexpr int DEFAULT_X = 26;
constexpr int DEFAULT_Y = 26;
constexpr int DEFAULT_WIDTH = 640;
constexpr int DEFAULT_HEIGHT = 480;

// Calls the window's procedure: its class's, or the default handling for
// a window of a program's class that has none; foreign windows get
// ForeignMessage.
LRESULT CallWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handles that name no window slot get 0 without reaching any procedure.
    int index = WindowIndexOf(window);
    if (index < 0)
        return 0;
    WindowSlot& w = Windows[index];
    switch (w.kind) {
    case WindowKind::Plain:
        // A program's class registered with a null lpfnWndProc gets the default handling rather
        // than a call through a null pointer.
        return w.procedure != nullptr ? w.procedure(window, message, wParam, lParam)
                                      : DefWindowProcA(window, message, wParam, lParam);
    // user32's own procedures, which its reset registers with the
    // built-in classes (hostwin/user32/user32.cpp).
    case WindowKind::Dialog:
    case WindowKind::Static:
    case WindowKind::Button:
    case WindowKind::Progress: return w.procedure(window, message, wParam, lParam);
    // Foreign windows get the message as sent (false), where PostMessageA passes true, and the
    // call always answers 0.
    case WindowKind::Foreign: ForeignMessage(index, message, wParam, false); return 0;
    case WindowKind::Desktop: return 0;
    }
    return 0;
}

}  // namespace

// ---- classes ----------------------------------------------------------------

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass)
{
    // Class names given as integer atoms and empty names are refused, as well as a missing
    // structure or name.
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        IS_INTRESOURCE(windowClass->lpszClassName) || windowClass->lpszClassName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Built-in classes live in the same table, because this function also creates entries with
    // BuiltInClass, so registering "Static" or "Button" fails as a duplicate.
    if (FindClass(windowClass->lpszClassName) >= 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // The entry is made as a Plain kind with no procedure, then given the program's procedure and
    // style.
    int index = BuiltInClass(windowClass->lpszClassName, WindowKind::Plain, nullptr);
    if (index < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Classes[index].procedure = windowClass->lpfnWndProc;
    Classes[index].style = windowClass->style;
    // The atom follows the table slot, so a class's atom depends on how many classes were
    // registered before it.
    return static_cast<ATOM>(FIRST_CLASS_ATOM + index);
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass)
{
    if (windowClass == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The fields are copied into the extended form with no small icon, so both calls take the same
    // checks.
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
    int classIndex = FindClass(className);
    // Neither the desktop's class nor the foreign windows' class can make new windows.
    if (classIndex < 0 || Classes[classIndex].kind == WindowKind::Desktop ||
        Classes[classIndex].kind == WindowKind::Foreign) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return nullptr;
    }
    int parentIndex = 0;
    int ownerIndex = -1;
    // A child needs a real parent window. Anything else hangs under slot 0, which the rest of the
    // file walks as the root of all top-level windows.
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
        // Walks up the parent chain, so passing a button inside a dialog makes the dialog the
        // owner.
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
    // WS_VISIBLE is held back until WM_CREATE has succeeded and is set by the last steps of this
    // function.
    w.style = style & ~WS_VISIBLE;
    w.exStyle = exStyle;
    // Only children take an id, from the menu argument; top-level windows get 0.
    w.id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<std::intptr_t>(menu)) : 0;
    w.thread = CurrentThreadId();
    w.instance = instance;
    w.low = 0;
    w.high = 100;
    w.step = 10;
    if (!(style & WS_CHILD)) {
        // A default x also replaces y, and a default width also replaces height. For example,
        // (CW_USEDEFAULT, 50, CW_USEDEFAULT, 200) gives the rectangle 26,26 to 666,506.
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
        // Window rectangles are kept in screen coordinates. A child sits at its parent's corner
        // plus the parent's frame plus x, so a parent at left 300 with a frame 3 wide and x 10
        // gives 313.
        LONG left = p.rect.left + frame.left + (x == CW_USEDEFAULT ? 0 : x);
        LONG top = p.rect.top + frame.top + (y == CW_USEDEFAULT ? 0 : y);
        // A child asked for a default size gets 0 by 0.
        if (width == CW_USEDEFAULT)
            width = height = 0;
        w.rect = RECT{left, top, left + width, top + height};
    }
    // The window is linked before its first message, so its procedure can already look itself up
    // during WM_NCCREATE.
    LinkWindow(index, parentIndex, !(style & WS_CHILD));

    HWND window = HandleOfWindow(index);
    CREATESTRUCTA create{parameter, instance, menu, parent, height, width, y, x,
                         static_cast<LONG>(style), windowName, className, exStyle};
    // A 0 from WM_NCCREATE aborts the creation. The window gets only WM_NCDESTROY, with no
    // WM_DESTROY, and its slot is freed at once.
    if (CallWindow(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0) {
        CallWindow(window, WM_NCDESTROY, 0, 0);
        UnlinkWindow(index);
        FreeWindowSlot(index);
        return nullptr;
    }
    RECT client = w.rect;
    // Only a copy of the rectangle is passed, so whatever the procedure computes for the client
    // area is not kept.
    CallWindow(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    // A -1 from WM_CREATE destroys the window in full, so it gets WM_DESTROY and WM_NCDESTROY.
    if (CallWindow(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    // The procedure may have destroyed the window itself during WM_CREATE.
    if (!IsWindow(window))
        return nullptr;
    // A visible child is marked visible and in need of paint directly, with no WM_SHOWWINDOW. A
    // top-level window goes through ShowWindow, which also raises it and may record a dialog.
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

// Sends WM_DESTROY to the parent before its children, so a parent's handler still finds its
// children alive. Children already freed are skipped.
void SendDestroy(int index)
{
    HWND window = HandleOfWindow(index);
    CallWindow(window, WM_DESTROY, 0, 0);
    for (int child = Windows[index].firstChild; child >= 0; child = Windows[child].next) {
        if (Windows[child].used)
            SendDestroy(child);
    }
}

// Frees children before their parent. The next sibling is read before each call, because unlinking
// the child changes its links.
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
    FreeWindowSlot(index);
}

}  // namespace

BOOL WINAPI DestroyWindow(HWND window)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr || w->kind == WindowKind::Desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the thread that created a window may destroy it, and foreign windows can't be destroyed
    // here.
    if (w->kind == WindowKind::Foreign || w->thread != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The flag turns any nested call for the same window, from its own handlers or an owned
    // window, into a plain success.
    if (w->destroying)
        return TRUE;
    int index = WindowIndexOf(window);
    w->destroying = true;
    // Windows it owns go first.
    for (int i = 1; i < WINDOW_SLOTS; ++i) {
        // Owned windows are destroyed first, each through this function, so their own owned
        // windows go before them.
        if (Windows[i].used && Windows[i].owner == index && !Windows[i].destroying &&
            Windows[i].kind != WindowKind::Foreign)
            DestroyWindow(HandleOfWindow(i));
    }
    // The window is hidden without WM_SHOWWINDOW. A dialog whose showing was recorded (recorded 1)
    // gets its closing recorded.
    if (w->style & WS_VISIBLE) {
        w->style &= ~WS_VISIBLE;
        if (w->recorded == 1)
            RecordDialogClosed(index);
    }
    SendDestroy(index);
    // The final messages and the freeing happen only while the slot is still in use after the
    // WM_DESTROY handlers.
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
    // The creation title is kept unless it is an integer resource. Returning TRUE lets the
    // creation go on.
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (create != nullptr && create->lpszName != nullptr && !IS_INTRESOURCE(create->lpszName))
            CopyText(w->text, sizeof w->text, create->lpszName);
        return TRUE;
    }
    case WM_SETTEXT:
        CopyText(w->text, sizeof w->text, reinterpret_cast<const char*>(lParam));
        return TRUE;
    // wParam is the buffer size including the NUL, so the text is cut to fit. A size of 4 with
    // "Setup" copies "Set" and returns 3.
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
    // BeginPaint clears the window's paint flag, which stops the queue from generating WM_PAINT
    // for it again.
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    // Answers that the background was erased.
    case WM_ERASEBKGND: return 1;
    default: return 0;
    }
}

// ---- messages sent to a window ---------------------------------------------

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Calls the procedure at once, without the queue and whatever thread owns the window.
    if (WindowOf(window) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CallWindow(window, message, wParam, lParam);
}

LRESULT WINAPI DispatchMessageA(const MSG* message)
{
    // Messages posted with a null window belong to the thread and have no procedure to call, so
    // they return 0.
    if (message == nullptr || message->hwnd == nullptr)
        return 0;
    if (WindowOf(message->hwnd) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CallWindow(message->hwnd, message->message, message->wParam, message->lParam);
}

// ---- visibility and painting state ---------------------------------------

namespace {

// Each child is marked together with its own children only when that child lacks WS_CLIPCHILDREN.
void MarkNeedsPaint(int index, bool withChildren)
{
    Windows[index].needsPaint = true;
    if (!withChildren)
        return;
    for (int child = Windows[index].firstChild; child >= 0; child = Windows[child].next)
        MarkNeedsPaint(child, !(Windows[child].style & WS_CLIPCHILDREN));
}

// Mirrors MarkNeedsPaint, so a ValidateRect undoes exactly what an InvalidateRect on the same
// window marked.
void ClearNeedsPaint(int index, bool withChildren)
{
    Windows[index].needsPaint = false;
    if (!withChildren)
        return;
    for (int child = Windows[index].firstChild; child >= 0; child = Windows[child].next)
        ClearNeedsPaint(child, !(Windows[child].style & WS_CLIPCHILDREN));
}

// Paints synchronously, parent before children. It reads the next sibling first and checks each
// slot, because a paint handler may destroy windows.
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
    // Hiding sends WM_SHOWWINDOW FALSE before clearing the flag. It marks nothing for paint, and
    // the result is the previous visibility.
    if (command == static_cast<int>(SW_HIDE)) {
        if (wasVisible) {
            CallWindow(window, WM_SHOWWINDOW, FALSE, 0);
            Windows[index].style &= ~WS_VISIBLE;
            if (Windows[index].recorded == 1)
                RecordDialogClosed(index);
        }
        return wasVisible ? TRUE : FALSE;
    }
    // WM_SHOWWINDOW TRUE comes before the flag is set, and its handler may destroy the window,
    // which the check below catches.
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
    // Only a window that was hidden until now is marked for paint, together with its descendants.
    if (!wasVisible)
        MarkNeedsPaint(index, true);
    if (shown.parent == 0 && command != SW_SHOWNA)
        RaiseWindow(index);
    // Only modal dialogs are recorded, never message boxes, and only the first time each one is
    // shown.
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
    // Paints at once, where the queue would otherwise generate the WM_PAINT messages later.
    PaintNow(WindowIndexOf(window));
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL)
{
    // A null window marks every top-level window and everything under it.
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
    // The rectangle is ignored, so the whole window is marked.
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
    // Clearing the flag is what stops the queue from generating WM_PAINT for the window.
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
    // The device context is only a token made from the slot, 0x1000 + index * 4, so slot 5 gives
    // 0x1014.
    auto dc = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x1000 + WindowIndexOf(window) * 4));
    if (paint != nullptr) {
        *paint = PAINTSTRUCT{};
        paint->hdc = dc;
        // The area to paint is always the whole client area.
        GetClientRect(window, &paint->rcPaint);
    }
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT*)
{
    return TRUE;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The result is the previous disabled state. A call that changes nothing sends no WM_ENABLE.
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


// ---- text and place ----------------------------------------------------------

int WINAPI GetWindowTextA(HWND window, LPSTR text, int size)
{
    // The buffer is emptied first, so any failure leaves an empty string in it.
    if (text != nullptr && size > 0)
        text[0] = '\0';
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (text == nullptr || size <= 0)
        return 0;
    // A window of this thread answers through its procedure. Foreign windows and other threads'
    // windows have their stored text copied directly.
    if (w->kind != WindowKind::Foreign && w->thread == CurrentThreadId())
        return static_cast<int>(CallWindow(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                           reinterpret_cast<LPARAM>(text)));
    CopyText(text, static_cast<std::size_t>(size), w->text);
    return static_cast<int>(std::strlen(text));
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Foreign windows have their text stored directly, without calling any procedure.
    if (w->kind == WindowKind::Foreign) {
        CopyText(w->text, sizeof w->text, text);
        return TRUE;
    }
    return CallWindow(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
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
    // Child coordinates are given relative to the parent and turned into screen coordinates as
    // CreateWindowExA does.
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
        // Walks each slot's parent chain until it reaches the moved window, the desktop at 0, or a
        // free slot. Each descendant found shifts by the same amount, so moving from left 100 to
        // 150 takes a child at 110 to 160.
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
    // Only a visible window is marked for repainting.
    if (repaint && IsWindowVisible(window))
        MarkNeedsPaint(WindowIndexOf(window), !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}
