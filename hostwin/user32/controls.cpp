// user32's control classes: static text and icons, buttons and progress
// bars. Their procedures are the classes' own, registered by user32's
// reset (hostwin/user32/user32.cpp).
#include "hostwin/user32/controls.h"

#include "hostwin/user32/dialog_events.h"
#include "hostwin/user32/window_list.h"

namespace {

int Clamp(const WindowSlot* bar, long long position)
{
    if (bar->high >= bar->low) {
        if (position < bar->low)
            position = bar->low;
        if (position > bar->high)
            position = bar->high;
    }
    return static_cast<int>(position);
}

LRESULT MoveBar(HWND window, WindowSlot* bar, long long position)
{
    int old = bar->position;
    bar->position = Clamp(bar, position);
    if (bar->position != old)
        RecordProgress(WindowIndexOf(window));
    return old;
}

}  // namespace

LRESULT StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowSlot* w = WindowOf(window);
    switch (message) {
    case WM_CREATE: {
        // An icon control names its icon in place of a text.
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if ((w->style & SS_TYPEMASK) == SS_ICON && create->lpszName != nullptr &&
            (IS_INTRESOURCE(create->lpszName) || create->lpszName[0] != '\0'))
            w->icon = LoadIconA(w->instance, create->lpszName);
        return 0;
    }
    case STM_SETICON: {
        HICON old = w->icon;
        w->icon = reinterpret_cast<HICON>(wParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(w->icon);
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowSlot* w = WindowOf(window);
    if (message == BM_CLICK) {
        if (w->style & WS_DISABLED)
            return 0;
        HWND parent = GetParent(window);
        if (parent != nullptr)
            SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), BN_CLICKED),
                         reinterpret_cast<LPARAM>(window));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A progress bar keeps its range (0 to 100 at first), its position,
// always within the range, and its step (10 at first). The 16-bit range
// message takes both ends as unsigned 16-bit numbers; the answers that
// give back a range pack the old ends into the low and high 16 bits.
LRESULT ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowSlot* w = WindowOf(window);
    switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(static_cast<WORD>(w->low), static_cast<WORD>(w->high));
        if (message == PBM_SETRANGE) {
            w->low = LOWORD(static_cast<std::uintptr_t>(lParam));
            w->high = HIWORD(static_cast<std::uintptr_t>(lParam));
        } else {
            w->low = static_cast<int>(wParam);
            w->high = static_cast<int>(lParam);
        }
        MoveBar(window, w, w->position);
        return old;
    }
    case PBM_SETPOS: return MoveBar(window, w, static_cast<int>(wParam));
    case PBM_DELTAPOS:
        return MoveBar(window, w, static_cast<long long>(w->position) + static_cast<int>(wParam));
    case PBM_SETSTEP: {
        int old = w->step;
        w->step = static_cast<int>(wParam);
        return old;
    }
    case PBM_STEPIT: {
        // Past the end the bar starts again from the beginning.
        long long next = static_cast<long long>(w->position) + w->step;
        if (next > w->high && w->high > w->low)
            next = w->low + (next - w->low) % (w->high - w->low);
        return MoveBar(window, w, next);
    }
    case PBM_GETRANGE: {
        auto* range = reinterpret_cast<PBRANGE*>(lParam);
        if (range != nullptr)
            *range = PBRANGE{w->low, w->high};
        return wParam ? w->low : w->high;
    }
    case PBM_GETPOS: return w->position;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}
