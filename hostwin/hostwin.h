// hostwin: the subset of the Win32 ANSI API that saverpack uses, for POSIX
// hosts. Declarations follow the documented Windows signatures and constant
// values; the implementation simulates a Windows machine whose drives live
// in a sandbox directory (see hostwin/core/sandbox.h).
//
// Grouped like the Windows DLLs: kernel32 (files, paths, profile files,
// mappings, processes) and advapi32 (registry); later areas (user32) add
// their own sections. Each call sets the last-error value only where
// Windows does: a successful call leaves it as it was unless its section
// says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define APIENTRY

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using CHAR = char;
using HANDLE = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using LPBYTE = BYTE*;
using SIZE_T = std::size_t;
using ULONG_PTR = std::uintptr_t;
using LSTATUS = LONG;

struct HostModule;
using HMODULE = HostModule*;
using HINSTANCE = HostModule*;

struct HostKey;
using HKEY = HostKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr int MAX_PATH = 260;  // a plain number, as Windows defines it

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Access rights, sharing, dispositions and attributes of CreateFileA.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;

// A point in time: 100-nanosecond intervals since 1601-01-01 (UTC).
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// What FindFirstFileA reports of a file. cAlternateFileName holds the
// file's 8.3 alias, or is empty when the name already is an 8.3 name.
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320, "the record has its Windows layout");
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// MoveFileExA.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

// File mappings: page protection and view access.
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_COPY = 0x1;
constexpr DWORD FILE_MAP_WRITE = 0x2;
constexpr DWORD FILE_MAP_READ = 0x4;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;

// Show commands of WinExec.
constexpr UINT SW_HIDE = 0;
constexpr UINT SW_SHOWNORMAL = 1;
constexpr UINT SW_SHOW = 5;

// The predefined registry keys. HKEY_CLASSES_ROOT is a view of
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes, as on Windows 9x.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000000u)));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000001u)));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000002u)));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000003u)));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(0x80000005u)));

// Registry access rights, options, dispositions and value types.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// SetFilePointer and GetFileSize.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// GetLastError codes.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_FILE_INVALID = 1006;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;
constexpr DWORD ERROR_USER_MAPPED_FILE = 1224;

// kernel32: errors
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);

// kernel32: files
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                     LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped);
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL WINAPI CloseHandle(HANDLE object);
BOOL WINAPI DeleteFileA(LPCSTR fileName);
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// Sets the file's end at its file pointer: the file is cut or grown (with
// zero bytes) to that length. Fails with ERROR_USER_MAPPED_FILE while a
// mapping of the file or a view of one exists, with ERROR_ACCESS_DENIED
// without write access.
BOOL WINAPI SetEndOfFile(HANDLE file);

// Renames existing to newName. With MOVEFILE_DELAY_UNTIL_REBOOT nothing
// moves now: the pair is appended, as "\??\" plus the full path of each name
// ("!" before the new name with MOVEFILE_REPLACE_EXISTING, an empty string
// for no new name, which means deletion), to the REG_MULTI_SZ value
// PendingFileRenameOperations of the key
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Session Manager;
// the files need not exist.
// When that value exists with another type, or the sandbox says the
// machine is Windows 9x (see hostwin/core/machine.h), the call fails: 0, with
// ERROR_SUCCESS or ERROR_CALL_NOT_IMPLEMENTED. Without that flag it renames
// at once, replacing an existing newName only with MOVEFILE_REPLACE_EXISTING
// (else ERROR_ALREADY_EXISTS).
BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);

// kernel32: paths
// The Windows directory (no backslash at the end unless it is a root), as
// the sandbox configures it. Returns its length when it fits in size
// characters with its terminator, else the size needed (terminator
// included) and writes nothing; 0 when the machine reports none.
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
// The temporary directory with a backslash at the end; results as above.
DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer);
// longPath with every component that has an 8.3 alias replaced by it and
// every other component spelt as the file system spells it; the drive
// and the separators stay as written. Results as above; 0 with
// ERROR_FILE_NOT_FOUND when a component does not exist.
DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size);
// Reports the file or folder fileName names (no wildcards). Returns a
// search handle for FindClose, or INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (no such folder) or
// ERROR_INVALID_PARAMETER (a wildcard). A name ending in a separator
// names no file.
HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA data);
BOOL WINAPI FindClose(HANDLE find);
// Copies source to destination with each %NAME% of a defined variable
// replaced by its value; other percent signs stay. Returns the size of the
// result with its terminator; when that exceeds size, nothing is written
// and the last error is ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);

// kernel32: profile files
// Sets key=value in [section] of the profile file fileName; a bare file
// name lives in the Windows directory. A missing file, section or key is
// created (a new key goes after the section's last line that is not
// blank, a new section at the end); an existing key gets the new value in
// place. key NULL removes the section, value NULL removes the key. Every
// other line keeps its bytes; new lines end in CR LF. section NULL only
// flushes: FALSE. Names are matched without regard to case.
BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

// kernel32: file mappings
// A mapping of the file for PAGE_READONLY or PAGE_READWRITE; size 0 means
// the file's size (an empty file then fails with ERROR_FILE_INVALID). A
// read/write mapping larger than the file grows the file with zero bytes.
// The name is ignored. Sets the last error to 0 on success.
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                 DWORD sizeHigh, DWORD sizeLow, LPCSTR name);
// A view of bytes bytes (0: to the mapping's end) from the offset, a
// multiple of 65536. Writes through a view reach the file.
LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                            SIZE_T bytes);
// Ends the view that starts at address; ERROR_INVALID_ADDRESS otherwise.
BOOL WINAPI UnmapViewOfFile(LPCVOID address);

// kernel32: processes
// Runs nothing: records the command line and show command as one line of
// the sandbox's transcript and returns the result the sandbox configures
// (33 unless configured; 32 or more means started).
UINT WINAPI WinExec(LPCSTR commandLine, UINT show);

// advapi32: registry
// The registry lives in memory and in the sandbox's file registry.reg
// (REGEDIT4 text), written after every change; a file changed by someone
// else is read again before the next call. Results are Win32 error codes:
// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key or value),
// ERROR_INVALID_HANDLE, ERROR_KEY_DELETED (the key of an open handle was
// deleted), ERROR_ACCESS_DENIED, ERROR_BAD_PATHNAME (a sub key name that
// starts with a backslash), ERROR_MORE_DATA, ERROR_CANTWRITE (the file
// could not be written: the change is undone). Names of keys and values
// are matched without regard to case; a NULL or empty value name means the
// key's default value.
LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                            REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition);
// Opens with full access; a NULL or empty sub key gives back key itself.
// On failure *result is NULL.
LONG WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Reports the value's type and size. With data, copies the value when it
// fits in *size bytes, else ERROR_MORE_DATA with the data untouched. A
// string value stored without its terminator gets one after the copy
// when there is room; *size does not count it.
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD size);
// Stores size bytes of data. For string types a size that stops just
// before the string's terminator is taken to include it.
LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD size);
LONG WINAPI RegCloseKey(HKEY key);
// Deletes a key that has no sub keys (else ERROR_ACCESS_DENIED) with its
// values.
LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName);

// kernel32: standard handles. The values are -10, -11 and -12 as DWORDs.
constexpr DWORD STD_INPUT_HANDLE = 0xFFFFFFF6u;
constexpr DWORD STD_OUTPUT_HANDLE = 0xFFFFFFF5u;
constexpr DWORD STD_ERROR_HANDLE = 0xFFFFFFF4u;
// The process's standard input, output or error as a file handle (host file
// descriptors 0, 1 and 2). The same handle comes back on every call until it
// is closed. INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for any other
// value, with ERROR_INVALID_HANDLE when the descriptor is not open.
HANDLE WINAPI GetStdHandle(DWORD which);

// ---- user32 and the rest of kernel32 ---------------------------------------
//
// Windows, messages, dialogs and message boxes are simulated in-process
// (hostwin/user32/window_list.h describes the model): one window list with a Z
// order, one message queue per thread, modal loops that run until their
// window ends them. Nothing is drawn. What a person would see or what
// changes the machine goes to the sandbox's transcript (hostwin/core/machine.h).

#define CALLBACK

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using ATOM = WORD;
using INT = int;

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
using FARPROC = INT_PTR(WINAPI*)();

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

// The common controls' class registration (COMCTL32.DLL's
// InitCommonControlsEx).
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8, "the record has its Windows layout");
constexpr DWORD ICC_PROGRESS_CLASS = 0x20;

// A progress bar's range, as PBM_GETRANGE fills it.
struct PBRANGE {
    int iLow;
    int iHigh;
};

// Resource names: a number below 65536 passed in place of a string.
inline LPSTR MAKEINTRESOURCEA(unsigned id)
{
    return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(LPCSTR name)
{
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
inline WORD LOWORD(std::uintptr_t value)
{
    return static_cast<WORD>(value & 0xFFFF);
}
inline WORD HIWORD(std::uintptr_t value)
{
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
inline LONG MAKELONG(WORD low, WORD high)
{
    return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline LPARAM MAKELPARAM(WORD low, WORD high)
{
    return static_cast<LPARAM>(MAKELONG(low, high));
}
inline WPARAM MAKEWPARAM(WORD low, WORD high)
{
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(low, high)));
}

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

// Last-error codes of the window and resource calls.
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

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

// The program's entry, which a Windows program defines; a host build
// enters it from main (platform/posix/program_entry.cpp).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

// kernel32: libraries and the process
// The running program is the module GetModuleHandleA(NULL); its resources
// are the .res file the build embedded (hostwin_add_resources in CMake).
// Other libraries are those the sandbox describes (hostwin/core/machine.h,
// section [Libraries]), and COMCTL32.DLL, which exports
// InitCommonControlsEx unless the sandbox says it is missing. Names are
// matched on their file name, without regard to case, with or without
// ".dll". NULL with ERROR_MOD_NOT_FOUND otherwise.
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HMODULE WINAPI LoadLibraryA(LPCSTR name);
// A described library exports "Version" (a function with no arguments
// returning the configured number) unless it is described without it.
// NULL with ERROR_PROC_NOT_FOUND for any other name.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
// Records "Sleep N" in the transcript and returns at once.
void WINAPI Sleep(DWORD milliseconds);
LPSTR WINAPI GetCommandLineA();
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);
int WINAPI lstrlenA(LPCSTR text);
LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source);
