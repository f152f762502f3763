#include "fuzz/memory_files.h"

#include "hostwin/core/syscalls.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

struct File {
    std::string name;  // empty once unlinked or never made
    std::vector<std::uint8_t> bytes;
};

struct Descriptor {
    int file = -1;  // index into Files, -1 when free
    std::size_t position = 0;
    bool append = false;
};

// A few files serve every target; descriptors are numbered from FD_BASE on,
// far from the process's real ones.
constexpr std::size_t MAX_FILES = 16;
constexpr std::size_t MAX_DESCRIPTORS = 32;
constexpr int FD_BASE = 100000;
constexpr dev_t MEMORY_DEVICE = 0x4D454D;

std::array<File, MAX_FILES> Files;
std::array<Descriptor, MAX_DESCRIPTORS> Descriptors;

int Fail(int error)
{
    errno = error;
    return -1;
}

int FindFile(const char* path)
{
    for (std::size_t i = 0; i < Files.size(); ++i)
        if (!Files[i].name.empty() && Files[i].name == path)
            return static_cast<int>(i);
    return -1;
}

int MakeFile(const char* path)
{
    for (std::size_t i = 0; i < Files.size(); ++i) {
        if (Files[i].name.empty()) {
            bool open = false;
            for (const Descriptor& d : Descriptors)
                open = open || d.file == static_cast<int>(i);
            if (open)  // unlinked but still open: its bytes stay
                continue;
            Files[i].name = path;
            Files[i].bytes.clear();
            return static_cast<int>(i);
        }
    }
    return -1;
}

Descriptor* Lookup(int fd)
{
    std::size_t index = static_cast<std::size_t>(fd - FD_BASE);
    if (fd < FD_BASE || index >= Descriptors.size() || Descriptors[index].file < 0)
        return nullptr;
    return &Descriptors[index];
}

void Describe(int file, struct stat* info)
{
    std::memset(info, 0, sizeof *info);
    info->st_dev = MEMORY_DEVICE;
    info->st_ino = static_cast<ino_t>(file + 1);
    info->st_mode = S_IFREG | 0666;
    info->st_nlink = 1;
    info->st_size = static_cast<off_t>(Files[static_cast<std::size_t>(file)].bytes.size());
}

int MemoryOpen(const char* path, int flags, mode_t)
{
    int file = FindFile(path);
    if (file >= 0 && (flags & O_CREAT) && (flags & O_EXCL))
        return Fail(EEXIST);
    if (file < 0) {
        if (!(flags & O_CREAT))
            return Fail(ENOENT);
        file = MakeFile(path);
        if (file < 0)
            return Fail(ENOSPC);
    }
    for (std::size_t i = 0; i < Descriptors.size(); ++i) {
        if (Descriptors[i].file < 0) {
            Descriptors[i] = Descriptor{file, 0, (flags & O_APPEND) != 0};
            if (flags & O_TRUNC)
                Files[static_cast<std::size_t>(file)].bytes.clear();
            return FD_BASE + static_cast<int>(i);
        }
    }
    return Fail(EMFILE);
}

ssize_t MemoryRead(int fd, void* buffer, size_t count)
{
    Descriptor* d = Lookup(fd);
    if (d == nullptr)
        return Fail(EBADF);
    const std::vector<std::uint8_t>& bytes = Files[static_cast<std::size_t>(d->file)].bytes;
    if (d->position >= bytes.size())
        return 0;
    std::size_t n = std::min(count, bytes.size() - d->position);
    std::memcpy(buffer, bytes.data() + d->position, n);
    d->position += n;
    return static_cast<ssize_t>(n);
}

ssize_t MemoryWrite(int fd, const void* buffer, size_t count)
{
    Descriptor* d = Lookup(fd);
    if (d == nullptr)
        return Fail(EBADF);
    std::vector<std::uint8_t>& bytes = Files[static_cast<std::size_t>(d->file)].bytes;
    if (d->append)
        d->position = bytes.size();
    if (bytes.size() < d->position + count)
        bytes.resize(d->position + count);
    if (count > 0)
        std::memcpy(bytes.data() + d->position, buffer, count);
    d->position += count;
    return static_cast<ssize_t>(count);
}

off_t MemoryLseek(int fd, off_t offset, int whence)
{
    Descriptor* d = Lookup(fd);
    if (d == nullptr)
        return Fail(EBADF);
    off_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? static_cast<off_t>(d->position)
                 : whence == SEEK_END ? static_cast<off_t>(Files[static_cast<std::size_t>(d->file)].bytes.size())
                                      : -1;
    if (base < 0 || base + offset < 0)
        return Fail(EINVAL);
    d->position = static_cast<std::size_t>(base + offset);
    return base + offset;
}

int MemoryClose(int fd)
{
    Descriptor* d = Lookup(fd);
    if (d == nullptr)
        return Fail(EBADF);
    *d = Descriptor{};
    return 0;
}

int MemoryFstat(int fd, struct stat* info)
{
    Descriptor* d = Lookup(fd);
    if (d == nullptr)
        return Fail(EBADF);
    Describe(d->file, info);
    return 0;
}

int MemoryFtruncate(int fd, off_t length)
{
    Descriptor* d = Lookup(fd);
    if (d == nullptr)
        return Fail(EBADF);
    if (length < 0)
        return Fail(EINVAL);
    Files[static_cast<std::size_t>(d->file)].bytes.resize(static_cast<std::size_t>(length));
    return 0;
}

int MemoryUnlink(const char* path)
{
    int file = FindFile(path);
    if (file < 0)
        return Fail(ENOENT);
    Files[static_cast<std::size_t>(file)].name.clear();
    return 0;
}

int MemoryStat(const char* path, struct stat* info)
{
    int file = FindFile(path);
    if (file < 0)
        return Fail(ENOENT);
    Describe(file, info);
    return 0;
}

ssize_t NoReadlink(const char*, char*, size_t)
{
    return Fail(ENOENT);
}

DIR* NoOpendir(const char*)
{
    errno = ENOENT;
    return nullptr;
}

dirent* NoReaddir(DIR*)
{
    return nullptr;
}

int NoClosedir(DIR*)
{
    return Fail(EBADF);
}

int NoMkdir(const char*, mode_t)
{
    return Fail(EACCES);
}

int NoRename(const char*, const char*)
{
    return Fail(EACCES);
}

int NoDup(int)
{
    return Fail(EBADF);
}

}  // namespace

void UseMemoryFiles()
{
    for (File& f : Files) {
        f.name.clear();
        f.bytes.clear();
    }
    Descriptors.fill(Descriptor{});
    HostSys.open = MemoryOpen;
    HostSys.read = MemoryRead;
    HostSys.write = MemoryWrite;
    HostSys.lseek = MemoryLseek;
    HostSys.close = MemoryClose;
    HostSys.fstat = MemoryFstat;
    HostSys.ftruncate = MemoryFtruncate;
    HostSys.unlink = MemoryUnlink;
    HostSys.stat = MemoryStat;
    HostSys.lstat = MemoryStat;
    HostSys.readlink = NoReadlink;
    HostSys.opendir = NoOpendir;
    HostSys.readdir = NoReaddir;
    HostSys.closedir = NoClosedir;
    HostSys.mkdir = NoMkdir;
    HostSys.rename = NoRename;
    HostSys.dup = NoDup;
}

void PutMemoryFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    int file = FindFile(name);
    if (file < 0)
        file = MakeFile(name);
    if (file < 0)
        return;
    Files[static_cast<std::size_t>(file)].bytes.assign(data, data + size);
}

const std::vector<std::uint8_t>* MemoryFile(const char* name)
{
    int file = FindFile(name);
    return file < 0 ? nullptr : &Files[static_cast<std::size_t>(file)].bytes;
}
