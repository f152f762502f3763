// hostwin: the subset of the Win32 ANSI API that saverpack uses, for POSIX
// hosts. Declarations follow the documented Windows signatures and constant
// values; the implementation simulates a Windows machine whose drives live
// in a sandbox directory (see hostwin/sandbox.h).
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
constexpr DWORD MAX_PATH = 260;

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
// machine is Windows 9x (see hostwin/machine.h), the call fails: 0, with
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
