/*
 * Fills HostSys with the real host calls at static initialization; ResetHostSyscalls refills it
 * after a test has swapped members. Open and dup go through wrappers that add close-on-exec; every
 * other member is the libc function itself.
 */
#include "hostwin/core/syscalls.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Descriptors never leak into programs that a host process starts.
int RealOpen(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags | O_CLOEXEC, mode);
}

int RealDup(int fd)
{
    // F_DUPFD_CLOEXEC with a minimum of 0 gives the lowest free descriptor, as dup does, with
    // close-on-exec already set.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

HostSyscalls RealSyscalls()
{
    HostSyscalls real{};
    real.open = RealOpen;
    real.read = ::read;
    real.write = ::write;
    real.lseek = ::lseek;
    real.close = ::close;
    real.fstat = ::fstat;
    real.ftruncate = ::ftruncate;
    real.unlink = ::unlink;
    real.stat = ::stat;
    real.lstat = ::lstat;
    real.readlink = ::readlink;
    real.opendir = ::opendir;
    real.readdir = ::readdir;
    real.closedir = ::closedir;
    real.mkdir = ::mkdir;
    real.rename = ::rename;
    real.getcwd = ::getcwd;
    real.dup = RealDup;
    real.mmap = ::mmap;
    real.munmap = ::munmap;
    return real;
}

}  // namespace

HostSyscalls HostSys = RealSyscalls();

void ResetHostSyscalls()
{
    HostSys = RealSyscalls();
}
