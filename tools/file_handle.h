// A Win32 file handle for the commands that move data through the library:
// closed on destruction, or earlier by Close.
#pragma once

#include "platform/win32.h"

struct FileHandle32 {
    HANDLE value = INVALID_HANDLE_VALUE;

    FileHandle32() = default;
    explicit FileHandle32(HANDLE handle) : value(handle) {}
    FileHandle32(const FileHandle32&) = delete;
    FileHandle32& operator=(const FileHandle32&) = delete;
    ~FileHandle32() { Close(); }
    void Close()
    {
        if (value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
        value = INVALID_HANDLE_VALUE;
    }
};
