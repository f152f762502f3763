// kernel32's calls: errors, files, paths, profile files, mappings,
// processes, standard handles and libraries. Part of hostwin/hostwin.h;
// include that.
#pragma once

#include "hostwin/api/types.h"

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

// SetFilePointer and GetFileSize.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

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

// kernel32: standard handles. The values are -10, -11 and -12 as DWORDs.
constexpr DWORD STD_INPUT_HANDLE = 0xFFFFFFF6u;
constexpr DWORD STD_OUTPUT_HANDLE = 0xFFFFFFF5u;
constexpr DWORD STD_ERROR_HANDLE = 0xFFFFFFF4u;
// The process's standard input, output or error as a file handle (host file
// descriptors 0, 1 and 2). The same handle comes back on every call until it
// is closed. INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for any other
// value, with ERROR_INVALID_HANDLE when the descriptor is not open.
HANDLE WINAPI GetStdHandle(DWORD which);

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

// Resources of the running program (the module's .res data; hostwin/core/
// module.h): FindResourceA gives a handle for LoadResource and
// SizeofResource, LoadResource the data's address, which LockResource
// gives back. NULL with ERROR_RESOURCE_NAME_NOT_FOUND when there is none.
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL data);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

// UTF-16 to the ANSI code page, which is Latin-1 here: a character above
// U+00FF becomes defaultChar ("?" when null) and sets *usedDefaultChar. Only
// CP_ACP, without flags. The counts and the result as Windows gives them:
// length -1 converts up to and with the terminator; a zero size asks for
// the size; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER.
constexpr UINT CP_ACP = 0;
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int size,
                               LPCSTR defaultChar, LPBOOL usedDefaultChar);
// The Windows version: major in the low byte, minor in the next, and the
// top bit set on Windows 9x (machine.ini's Windows=9x: 4.10); else NT 5.1
// with its build number in the high word.
DWORD WINAPI GetVersion();
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);
int WINAPI lstrlenA(LPCSTR text);
LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source);

// The common controls' class registration (COMCTL32.DLL's
// InitCommonControlsEx).
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8, "the record has its Windows layout");
constexpr DWORD ICC_PROGRESS_CLASS = 0x20;
