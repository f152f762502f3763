// user32 questions about windows: what a window is, the tree in Z order,
// the desktop, names, styles and rectangles, and the foreground window.
#include "hostwin/user32/desktop.h"
#include "hostwin/user32/window_list.h"

#include <cstring>

BOOL WINAPI IsWindow(HWND window)
{
    return WindowOf(window) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND window)
{
    int index = WindowOf(window) != nullptr ? WindowIndexOf(window) : -1;
    if (index < 0)
        return FALSE;
    // The window and each ancestor up to, but not including, the desktop in slot 0 must carry
    // WS_VISIBLE; the desktop's own style is never checked. A child of a visible top-level window
    // is hidden when either of them lacks the flag.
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
    // The first sibling is the parent's first child, the top of the Z order. The desktop has no
    // parent (-1), so it is its own first and only sibling.
    case GW_HWNDFIRST: found = w->parent >= 0 ? Windows[w->parent].firstChild : WindowIndexOf(window); break;
    case GW_HWNDLAST:
        // For the last sibling, follow the next links from the window itself down to the bottom of
        // its sibling list.
        found = WindowIndexOf(window);
        while (Windows[found].next >= 0)
            found = Windows[found].next;
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    // Relations with no window, such as GW_CHILD of a childless window or GW_OWNER of an unowned
    // one, leave -1 and give NULL without setting an error.
    return found >= 0 ? HandleOfWindow(found) : nullptr;
}

HWND WINAPI GetDesktopWindow()
{
    return HandleOfWindow(0);
}

HWND WINAPI GetParent(HWND window)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A child window's parent is its container. For other windows GetParent reports the owner, so
    // a top-level window, whose parent slot is the desktop, gives its owner or NULL.
    if (w->style & WS_CHILD)
        return HandleOfWindow(w->parent);
    return w->owner >= 0 ? HandleOfWindow(w->owner) : nullptr;
}

HWND WINAPI FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName)
{
    // With no parent the search runs over slot 0's children, that is, the top-level windows.
    int parentIndex = 0;
    if (parent != nullptr) {
        if (WindowOf(parent) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        parentIndex = WindowIndexOf(parent);
    }
    int i = Windows[parentIndex].firstChild;
    // childAfter must be a current child of that parent; the search then starts just below it in Z
    // order.
    if (childAfter != nullptr) {
        if (WindowOf(childAfter) == nullptr || Windows[WindowIndexOf(childAfter)].parent != parentIndex) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        i = Windows[WindowIndexOf(childAfter)].next;
    }
    int classIndex = -1;
    if (className != nullptr) {
        classIndex = FindClass(className);
        if (classIndex < 0) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
    }
    // Siblings are tried top first. A null class or null name accepts any window, and the first
    // window that passes both tests wins, so FindWindowA(nullptr, title) returns the topmost
    // top-level window with that text.
    for (; i >= 0; i = Windows[i].next) {
        if (classIndex >= 0 && Windows[i].classIndex != classIndex)
            continue;
        if (windowName != nullptr && !SameNoCase(Windows[i].text, windowName))
            continue;
        return HandleOfWindow(i);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName)
{
    return FindWindowExA(nullptr, nullptr, className, windowName);
}

// ---- text, class, style, geometry --------------------------------------------

int WINAPI GetWindowTextLengthA(HWND window)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Counts the characters of the stored text, without the terminating NUL.
    return static_cast<int>(std::strlen(w->text));
}

int WINAPI GetClassNameA(HWND window, LPSTR name, int size)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr || name == nullptr || size <= 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // CopyText cuts the name to size - 1 characters, so the count returned is of what was copied:
    // size 4 and class Button give But and 3.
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
    // Only style, extended style and id are kept; any other index sets ERROR_INVALID_PARAMETER and
    // gives 0.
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
    // The client area is the window rectangle less the frame from WindowFrame, placed at the
    // origin and clamped to 0. An 800 by 600 window with WS_THICKFRAME and WS_CAPTION has edges of
    // 4 and a top of 22, which gives 792 by 574.
    RECT frame = WindowFrame(w->style, w->exStyle);
    LONG width = w->rect.right - w->rect.left - frame.left - frame.right;
    LONG height = w->rect.bottom - w->rect.top - frame.top - frame.bottom;
    *rect = RECT{0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
    return TRUE;
}

BOOL WINAPI SetForegroundWindow(HWND window)
{
    WindowSlot* w = WindowOf(window);
    // The desktop can never become the foreground window.
    if (w == nullptr || w->kind == WindowKind::Desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    int index = WindowIndexOf(window);
    int top = index;
    // Climbs to the top-level ancestor, the one whose parent is the desktop. Asking for a child
    // therefore raises its top-level window, and that window becomes ForegroundIndex, while
    // RecordForeign still gets the window that was asked for.
    while (Windows[top].parent > 0)
        top = Windows[top].parent;
    RaiseWindow(top);
    ForegroundIndex = top;
    RecordForeign("foreground", index);
    return TRUE;
}

HWND WINAPI GetForegroundWindow()
{
    // FreeWindowSlot resets ForegroundIndex, so a destroyed foreground window gives NULL here.
    return ForegroundIndex >= 0 ? HandleOfWindow(ForegroundIndex) : nullptr;
}
