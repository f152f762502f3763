// What the window and message suites' procedures saw: one entry per
// message of interest, in order, and a window class that records into it.
#pragma once

#include "platform/win32.h"
#include "tests/win32/check.h"

namespace windowlog {

constexpr int LOG_SIZE = 256;

struct Entry {
    HWND window;
    UINT message;
    WPARAM wParam;
};

inline Entry Log[LOG_SIZE];
inline int Count = 0;
// What the recording procedure does with WM_PAINT: validate (as
// DefWindowProc does) or leave the window needing paint.
inline bool ValidateOnPaint = true;
// WM_CREATE's answer, and a message to post to the new window from it
// (0: none).
inline LRESULT CreateResult = 0;
inline UINT PostOnCreate = 0;
inline const CREATESTRUCTA* LastCreate = nullptr;
inline char LastCreateName[64] = "";
inline LPVOID LastCreateParameter = nullptr;

inline void Clear()
{
    Count = 0;
}

// Messages the suites look at; the many others Windows sends on the way
// (activation, sizing, the non-client area) are left out.
inline bool Interesting(UINT message)
{
    return message == WM_NCCREATE || message == WM_CREATE || message == WM_DESTROY ||
           message == WM_NCDESTROY || message == WM_PAINT || message == WM_SHOWWINDOW ||
           message == WM_INITDIALOG || message == WM_COMMAND || message >= WM_USER;
}

inline void Note(HWND window, UINT message, WPARAM wParam)
{
    if (Interesting(message) && Count < LOG_SIZE)
        Log[Count++] = Entry{window, message, wParam};
}

// The messages of window (NULL: any) in the log, in order.
inline int MessagesOf(HWND window, UINT* out, int capacity)
{
    int n = 0;
    for (int i = 0; i < Count && n < capacity; ++i) {
        if (window == nullptr || Log[i].window == window)
            out[n++] = Log[i].message;
    }
    return n;
}

inline int CountOf(HWND window, UINT message)
{
    int n = 0;
    for (int i = 0; i < Count; ++i) {
        if ((window == nullptr || Log[i].window == window) && Log[i].message == message)
            ++n;
    }
    return n;
}

inline LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Note(window, message, wParam);
    switch (message) {
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        LastCreateParameter = create->lpCreateParams;
        LastCreateName[0] = '\0';
        if (create->lpszName != nullptr) {
            int i = 0;
            for (; i + 1 < static_cast<int>(sizeof LastCreateName) && create->lpszName[i] != '\0'; ++i)
                LastCreateName[i] = create->lpszName[i];
            LastCreateName[i] = '\0';
        }
        if (PostOnCreate != 0)
            PostMessageA(window, PostOnCreate, 0, 0);
        return CreateResult;
    }
    case WM_PAINT:
        if (ValidateOnPaint) {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
        }
        return 0;
    default:
        if (message >= WM_USER)
            return static_cast<LRESULT>(message - WM_USER) * 10;
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

inline constexpr char CLASS_NAME[] = "SaverpackSuiteWindow";

inline void RegisterRecordingClass()
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = CLASS_NAME;
    RegisterClassA(&windowClass);
}

// A top-level window of the recording class (hidden unless style says
// WS_VISIBLE).
inline HWND TopWindow(const char* title, DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                      DWORD exStyle = 0, HWND owner = nullptr)
{
    RegisterRecordingClass();
    return CreateWindowExA(exStyle, CLASS_NAME, title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
}

inline HWND ChildWindow(HWND parent, int id, DWORD style = WS_VISIBLE)
{
    return CreateWindowExA(0, CLASS_NAME, "child", WS_CHILD | style, 5, 5, 40, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleA(nullptr), nullptr);
}

// Takes every waiting message off the queue and dispatches it; returns
// how many there were (at most limit, so that a window that keeps asking
// to be painted cannot hold a suite for ever).
inline int PumpAll(int limit = 100)
{
    MSG message;
    int n = 0;
    while (n < limit && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
        ++n;
    }
    return n;
}

}  // namespace windowlog
