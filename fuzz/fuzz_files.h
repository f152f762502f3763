// The stream reads files only, so its fuzz targets hand it their input as a
// file: a memory file (fuzz/memory_files.h), opened through the host layer
// as any file is. Each input starts with UseMemoryFiles().
#pragma once

#include "fuzz/memory_files.h"
#include "platform/win32.h"

#include <cstdint>
#include <vector>

inline HANDLE FuzzWriteAndOpen(const char* name, const std::uint8_t* data, std::size_t size)
{
    PutMemoryFile(name, data, size);
    return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline HANDLE FuzzCreate(const char* name)
{
    return CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline std::vector<std::uint8_t> FuzzReadBack(const char* name)
{
    const std::vector<std::uint8_t>* bytes = MemoryFile(name);
    return bytes != nullptr ? *bytes : std::vector<std::uint8_t>();
}
