// Files that live in memory, for the fuzz targets: installed into the host
// layer's table of system calls (hostwin/core/syscalls.h), they serve the
// archive reader and writer, the transfer engine and the stream as plain
// files, without a disk under every input. Names are flat (no folders);
// a file of the current folder ("input", "copy") is what CreateFileA
// reaches through them. Calls these files cannot serve fail with the error
// a missing file gives, so nothing of a fuzz run touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Installs the memory files into HostSys and empties them: no file and no
// open descriptor. Called at the start of every input, so inputs never
// see each other's files.
void UseMemoryFiles();

// Makes (or replaces) the file name with size bytes of data.
void PutMemoryFile(const char* name, const std::uint8_t* data, std::size_t size);

// The bytes of the file name, or null when there is none.
const std::vector<std::uint8_t>* MemoryFile(const char* name);
