// The types and values that every library of hostwin/hostwin.h uses:
// integers and handles, resource names and words, and the last-error
// codes. Part of hostwin/hostwin.h; include that.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define APIENTRY
#define CALLBACK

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

// HostModule is only declared here, so HMODULE and HINSTANCE are the same pointer type and pass
// for each other without a cast.
struct HostModule;
using HMODULE = HostModule*;
using HINSTANCE = HostModule*;
// A resource handle is likewise a pointer to a type declared but not defined here; HGLOBAL is a
// bare pointer instead.
struct HostResource;
using HRSRC = HostResource*;
using HGLOBAL = void*;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPBOOL = BOOL*;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using ATOM = WORD;
using INT = int;

// Only declared, so these structures can be passed by pointer but not built or read through this
// header.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr int MAX_PATH = 260;  // a plain number, as Windows defines it

// All bits set (-1 as a pointer), so it is distinct from NULL; the handle table's values,
// multiples of 4, never equal it.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Resource names: a number below 65536 passed in place of a string.
inline LPSTR MAKEINTRESOURCEA(unsigned id)
{
    // The id is cut to 16 bits first, so 65537 gives the same name as 1, and every result passes
    // IS_INTRESOURCE.
    return reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(LPCSTR name)
{
    // True for any value below 65536, null included, so a string is told apart only when its
    // address is 65536 or more.
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
inline WORD LOWORD(std::uintptr_t value)
{
    // On 0x12345678, LOWORD gives 0x5678 and HIWORD 0x1234; on a 64-bit value the bits above the
    // 32nd are dropped.
    return static_cast<WORD>(value & 0xFFFF);
}
inline WORD HIWORD(std::uintptr_t value)
{
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
inline LONG MAKELONG(WORD low, WORD high)
{
    // MAKELONG(0x5678, 0x1234) is 0x12345678; a high word of 0x8000 or more makes the result
    // negative, e.g. (0, 0xFFFF) gives -65536.
    return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline LPARAM MAKELPARAM(WORD low, WORD high)
{
    // Goes through LONG, so a negative value is sign-extended: MAKELPARAM(0, 0xFFFF) is -65536 on
    // 64-bit too.
    return static_cast<LPARAM>(MAKELONG(low, high));
}
inline WPARAM MAKEWPARAM(WORD low, WORD high)
{
    // Goes back through DWORD, so there is no sign extension: MAKEWPARAM(0, 0xFFFF) is 0xFFFF0000,
    // never wider than 32 bits.
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(low, high)));
}

using FARPROC = INT_PTR(WINAPI*)();

// GetLastError codes.
constexpr DWORD ERROR_SUCCESS = 0;
// NO_ERROR and ERROR_SUCCESS are the same value, so either compares equal to a success from
// GetLastError.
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
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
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
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
