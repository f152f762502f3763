// What the shell suites need of the machine beyond the Win32 calls under
// test: whole files, registry seeds, the command lines that WinExec ran, and
// the few settings that only a sandbox can change (a missing or other
// Windows directory, WinExec's result, MoveFileExA refusing delayed moves).
//
// Everything that can be done through Win32 is, so that both platforms run
// the same code. The two places where they differ are here: under Wine
// WinExec really starts programs, so associations point at the project's
// command recorder; hostwin records WinExec in the sandbox's transcript.
#pragma once

#include "platform/win32.h"
#include "tests/win32/check.h"

#include <cstdio>
#include <string>

namespace machine {

// Shows both texts, with control characters escaped, when they differ.
inline std::string Visible(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

inline void CheckText(const char* file, int line, const char* what, const std::string& actual,
                      const std::string& expected)
{
    if (actual == expected)
        return;
    std::printf("    %s:%d: check failed: %s\n      got:      \"%s\"\n      expected: \"%s\"\n", file, line,
                what, Visible(actual).c_str(), Visible(expected).c_str());
    check::CaseFailed = true;
}

inline std::string WindowsDirectory()
{
    char buffer[MAX_PATH] = {};
    UINT length = GetWindowsDirectoryA(buffer, MAX_PATH);
    return std::string(buffer, length < MAX_PATH ? length : 0);
}

// The full path of name in the Windows directory, as the tests expect it.
inline std::string InWindows(const std::string& name)
{
    std::string dir = WindowsDirectory();
    if (!dir.empty() && dir.back() != '\\')
        dir += '\\';
    return dir + name;
}

inline bool Exists(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The whole file, or false when it does not open.
inline bool ReadWhole(const std::string& path, std::string& out)
{
    out.clear();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char chunk[4096];
    DWORD count = 0;
    while (ReadFile(file, chunk, sizeof chunk, &count, nullptr) && count > 0)
        out.append(chunk, count);
    CloseHandle(file);
    return true;
}

inline void WriteWhole(const std::string& path, const std::string& data)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    CHECK(WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    CHECK_EQ(written, data.size());
    CloseHandle(file);
}

// Sets a value of any type, creating the key.
inline void SetValue(HKEY root, const char* key, const char* valueName, DWORD type, const void* data,
                     DWORD size)
{
    HKEY opened = nullptr;
    CHECK_EQ(RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &opened, nullptr),
             ERROR_SUCCESS);
    CHECK_EQ(RegSetValueExA(opened, valueName, 0, type, static_cast<const BYTE*>(data), size),
             ERROR_SUCCESS);
    RegCloseKey(opened);
}

// A string value with its NUL.
inline void SetString(HKEY root, const char* key, const char* valueName, const std::string& text,
                      DWORD type = REG_SZ)
{
    SetValue(root, key, valueName, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// The string value as the registry holds it, or "<absent>".
inline std::string GetString(HKEY root, const char* key, const char* valueName, DWORD* type = nullptr)
{
    HKEY opened = nullptr;
    if (RegOpenKeyA(root, key, &opened) != ERROR_SUCCESS)
        return "<absent>";
    char buffer[1024] = {};
    DWORD size = sizeof buffer - 1;
    DWORD found = 0;
    LONG read = RegQueryValueExA(opened, valueName, nullptr, &found, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(opened);
    if (read != ERROR_SUCCESS)
        return "<absent>";
    if (type != nullptr)
        *type = found;
    return std::string(buffer);
}

// Deletes a key that has no sub keys, so that a case starts from nothing
// that an earlier run left in the registry.
inline void DeleteKey(HKEY root, const char* key)
{
    RegDeleteKeyA(root, key);
}

inline bool KeyExists(HKEY root, const char* key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyA(root, key, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

// Where NT keeps the delayed moves of MoveFileExA: pairs of names, each
// NUL-terminated, in one REG_MULTI_SZ value.
constexpr char PENDING_KEY[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char PENDING_VALUE[] = "PendingFileRenameOperations";

// The delayed moves registered so far, as one text with the names
// separated by '|', or "<absent>".
inline std::string PendingMoves()
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, PENDING_KEY, &key) != ERROR_SUCCESS)
        return "<absent>";
    char buffer[8192] = {};
    DWORD size = sizeof buffer - 2;
    DWORD type = 0;
    LONG read = RegQueryValueExA(key, PENDING_VALUE, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return "<absent>";
    std::string text(buffer, size);
    for (char& c : text)
        if (c == 0)
            c = '|';
    return text;
}

}  // namespace machine

#define CHECK_TEXT(actual, expected) machine::CheckText(__FILE__, __LINE__, #actual, (actual), (expected))

#if defined(_WIN32)
#include "tests/win32/shell_machine_wine.h"
#else
#include "tests/win32/shell_machine_host.h"
#endif

namespace machine {

// Whether this platform can run a case that needs the sandbox's settings;
// when it cannot, the case is marked as not run (SKIP, with what it needs),
// so that it is never counted as a pass.
inline bool Sandboxed(bool possible, const char* needs)
{
    if (!possible)
        check::Skip(needs);
    return possible;
}

}  // namespace machine
