// user32's calls: windows, messages, dialogs, message boxes, resources
// and system. Part of hostwin/hostwin.h; include that.
//
// Windows, messages, dialogs and message boxes are simulated in-process
// (hostwin/user32/window_list.h describes the model): one window list with a Z
// order, one message queue per thread, modal loops that run until their
// window ends them. Nothing is drawn. What a person would see or what
// changes the machine goes to the sandbox's transcript (hostwin/core/machine.h).
#pragma once

#include "hostwin/api/types.h"

struct HostWindow;
using HWND = HostWindow*;
struct HostIcon;
using HICON = HostIcon*;
using HCURSOR = HostIcon*;
struct HostBrush;
using HBRUSH = HostBrush*;
struct HostMenu;
using HMENU = HostMenu*;
struct HostDeviceContext;
using HDC = HostDeviceContext*;
struct HostFont;
using HFONT = HostFont*;
using HGDIOBJ = void*;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct HELPINFO;
using MSGBOXCALLBACK = void(CALLBACK*)(HELPINFO*);

struct MSGBOXPARAMSA {
    UINT cbSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpszText;
    LPCSTR lpszCaption;
    DWORD dwStyle;
    LPCSTR lpszIcon;
    DWORD_PTR dwContextHelpId;
    MSGBOXCALLBACK lpfnMsgBoxCallback;
    DWORD dwLanguageId;
};

// A progress bar's range, as PBM_GETRANGE fills it.
struct PBRANGE {
    int iLow;
    int iHigh;
};

// Resource types.
inline LPSTR const RT_ICON = MAKEINTRESOURCEA(3);
inline LPSTR const RT_DIALOG = MAKEINTRESOURCEA(5);
inline LPSTR const RT_GROUP_ICON = MAKEINTRESOURCEA(14);

// Standard cursors and icons.
inline LPSTR const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline LPSTR const IDI_APPLICATION = MAKEINTRESOURCEA(32512);

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// Control messages: static controls, buttons, progress bars.
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WORD BN_CLICKED = 0;
constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_DELTAPOS = WM_USER + 3;
constexpr UINT PBM_SETSTEP = WM_USER + 4;
constexpr UINT PBM_STEPIT = WM_USER + 5;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;

// PeekMessageA.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_MINIMIZE = 0x20000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_DLGFRAME = 0x00400000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000u;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr int COLOR_WINDOW = 5;

// GetWindow, GetWindowLongA.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;

// ShowWindow.
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// Message boxes: buttons, icons and results.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_USERICON = 0x80;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// SystemParametersInfoA.
constexpr UINT SPI_GETSCREENSAVEACTIVE = 16;
constexpr UINT SPI_SETSCREENSAVEACTIVE = 17;
constexpr UINT SPIF_UPDATEINIFILE = 0x1;
constexpr UINT SPIF_SENDCHANGE = 0x2;

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

// LoadImageA.
constexpr UINT IMAGE_ICON = 1;
constexpr UINT LR_DEFAULTCOLOR = 0;

// user32: window classes. A class is known by its name without regard to
// case; the result is its atom, 0 with ERROR_CLASS_ALREADY_EXISTS when the
// name is taken. The classes "#32770" (dialogs and message boxes),
// "Static" and "Button" always exist; "msctls_progress32" exists once the
// common controls are initialised (InitCommonControlsEx from
// COMCTL32.DLL), as on systems where user32 does not load them itself.
ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass);

// user32: windows
// Creates a window: sends WM_NCCREATE (0 from the procedure fails the
// creation), then WM_CREATE (-1 fails it and destroys the window). A
// top-level window goes to the top of the Z order, a child to the bottom
// of its siblings. A window with WS_VISIBLE is shown and needs painting.
// Returns NULL with ERROR_CLASS_DOES_NOT_EXIST for an unknown class.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID parameter);
// Destroys the window, its children and the windows it owns: each gets
// WM_DESTROY (the window before its children) and WM_NCDESTROY; messages
// posted to them leave the queue.
BOOL WINAPI DestroyWindow(HWND window);
// The default handling: WM_NCCREATE takes the window text from the
// CREATESTRUCTA, WM_SETTEXT/WM_GETTEXT/WM_GETTEXTLENGTH work on it,
// WM_PAINT validates the window, WM_CLOSE destroys it, WM_ERASEBKGND
// reports 1; everything else 0.
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Shows or hides (SW_HIDE) the window: WM_SHOWWINDOW is sent, a shown
// window and its visible children need painting, a shown top-level window
// goes to the top. SW_MINIMIZE and SW_SHOWMINIMIZED make it iconic,
// SW_RESTORE and SW_SHOWNORMAL not. Returns whether it was visible.
BOOL WINAPI ShowWindow(HWND window, int command);
// Sends WM_PAINT at once when the window is visible and needs painting.
BOOL WINAPI UpdateWindow(HWND window);
// Marks the window as needing paint, with its children unless it clips
// them (WS_CLIPCHILDREN). The rectangle is taken as the whole window.
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL WINAPI ValidateRect(HWND window, const RECT* rect);
// BeginPaint validates the window; the device context is a token.
HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL WINAPI IsWindow(HWND window);
// Visible: the window and every ancestor have WS_VISIBLE.
BOOL WINAPI IsWindowVisible(HWND window);
BOOL WINAPI IsIconic(HWND window);
BOOL WINAPI IsWindowEnabled(HWND window);
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
// Walks the window tree in Z order: GW_CHILD is the topmost child,
// GW_HWNDNEXT the next sibling below, GW_OWNER the owner.
HWND WINAPI GetWindow(HWND window, UINT relation);
// The desktop window, parent of every top-level window; its rectangle is
// the screen (1024 x 768 unless the sandbox says otherwise).
HWND WINAPI GetDesktopWindow();
// The parent of a child window, the owner of a top-level one.
HWND WINAPI GetParent(HWND window);
// The topmost top-level window, hidden ones included, whose class name
// (or atom) and title match where given, both without regard to case.
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
// The same among the children of parent (the top-level windows when it is
// null), starting after childAfter in Z order (from the first when null).
HWND WINAPI FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName);
// Copies at most size - 1 characters of the title and a terminator;
// returns the number copied.
int WINAPI GetWindowTextA(HWND window, LPSTR text, int size);
int WINAPI GetWindowTextLengthA(HWND window);
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
int WINAPI GetClassNameA(HWND window, LPSTR name, int size);
LONG WINAPI GetWindowLongA(HWND window, int index);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Brings the window's top-level window to the top and makes it the
// foreground window; recorded in the transcript.
BOOL WINAPI SetForegroundWindow(HWND window);
HWND WINAPI GetForegroundWindow();

// user32: messages
// Appends a message to the queue of the window's thread (hwnd NULL: the
// calling thread's). FALSE with ERROR_INVALID_WINDOW_HANDLE for a window
// that does not exist, ERROR_NOT_ENOUGH_QUOTA when the queue is full.
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once and returns its result.
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Asks the calling thread's queue to return WM_QUIT once it holds no
// posted message.
void WINAPI PostQuitMessage(int exitCode);
// Takes the next message for window (NULL: any, posted thread messages
// too) between first and last (both 0: all), in the order Windows gives
// them: posted messages in order, then WM_QUIT, then WM_PAINT for a
// visible window that needs painting (parents before children, top of the
// Z order first). A WM_PAINT is generated again as long as the window is
// not validated, PM_REMOVE or not. PeekMessageA returns FALSE when there
// is none; GetMessageA returns 0 for WM_QUIT and 1 otherwise. When
// GetMessageA finds nothing, nothing can ever arrive on this host (there
// are no timers, input or other processes): it records "hang" in the
// transcript and ends the process with exit code HOSTWIN_HANG_EXIT_CODE,
// where Windows would wait for ever.
BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove);
BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT first, UINT last);
constexpr int HOSTWIN_HANG_EXIT_CODE = 124;
// There is no keyboard: nothing is translated, the result is FALSE.
BOOL WINAPI TranslateMessage(const MSG* message);
// Calls the procedure of message->hwnd; 0 for a thread message.
LRESULT WINAPI DispatchMessageA(const MSG* message);

// user32: dialogs
// Runs a modal dialog from the DIALOG or DIALOGEX resource name of
// instance: creates it and its controls, sends WM_INITDIALOG with
// parameter, disables the owner, then takes and dispatches messages until
// EndDialog. The dialog is shown when the queue first runs empty (at once
// when its template has WS_VISIBLE). Returns EndDialog's result, or -1
// when the template is missing or a control's class does not exist. A
// dialog that waits for input that cannot come ends the process as
// GetMessageA does.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC procedure, LPARAM parameter);
// Marks the dialog's modal loop to end with result, enables the owner and
// hides the dialog; the loop ends when the message being handled returns.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND window);
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                   LPARAM lParam);

// user32: message boxes
// Shows a box (class "#32770", title caption or "Error", its text in
// control 0xFFFF) owned by owner, which it disables meanwhile, and runs
// its modal loop: the messages waiting in the queue are dispatched, then
// the box is answered from the sandbox's script (hostwin/core/machine.h,
// Answers=) and recorded in the transcript. With no answer left, or one
// that the box has no button for, it closes with its first button.
// Returns the button: IDOK, IDYES, IDNO...
int WINAPI MessageBoxIndirectA(const MSGBOXPARAMSA* parameters);
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// user32: resources and system
// Icons and cursors: instance NULL names a system one (IDI_, IDC_);
// otherwise the RT_GROUP_ICON resource of the module, NULL with
// ERROR_RESOURCE_NAME_NOT_FOUND when it has none.
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height,
                         UINT flags);
int WINAPI GetSystemMetrics(int index);
// SPI_SETSCREENSAVEACTIVE: recorded; with SPIF_UPDATEINIFILE also stored
// as "1" or "0" in HKEY_CURRENT_USER\Control Panel\Desktop, value
// ScreenSaveActive. SPI_GETSCREENSAVEACTIVE reads that value (absent: 1).
// Other actions fail with ERROR_INVALID_PARAMETER.
BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni);
