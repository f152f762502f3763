#include "platform/tool_stdio.h"
#include "platform/process.h"
#include "platform/win32.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void (*Cleanup)() = nullptr;
volatile std::sig_atomic_t Holding = 0;
volatile std::sig_atomic_t Held = 0;

void OnInterrupt(int signal)
{
    if (Holding != 0) {
        if (Held == 0) {
            Held = signal;
            EndRunningProgramNow();
        }
        return;
    }
    if (Cleanup != nullptr)
        Cleanup();
    // Ends the process by the same signal, so that the caller sees what
    // stopped it (a shell reports 128 + the signal number).
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The host error behind a Win32 code of the host layer, for its words.
int ErrnoOf(unsigned long code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_SHARING_VIOLATION: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_NAME: return ENAMETOOLONG;
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    default: return EIO;
    }
}

}  // namespace

void UseBinaryStdio() {}

bool StdoutIsTerminal()
{
    return isatty(1) != 0;
}

bool StderrIsTerminal()
{
    return isatty(2) != 0;
}

void CatchInterrupts(void (*cleanup)())
{
    Cleanup = cleanup;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(signal, &action, nullptr);
}

void HoldInterrupts(bool hold)
{
    Holding = hold ? 1 : 0;
}

int HeldInterrupt()
{
    return Held;
}

void EndAsInterrupted(int signal)
{
    Holding = 0;
    OnInterrupt(signal);
    _exit(128 + signal);
}

void RemoveFileNow(const char* path)
{
    unlink(path);
}

std::string SystemErrorText(unsigned long code)
{
    return std::strerror(ErrnoOf(code));
}

unsigned long CurrentProcessId()
{
    return static_cast<unsigned long>(getpid());
}

bool MayWriteFile(const std::string& path)
{
    return access(path.c_str(), W_OK) == 0;
}

void KeepOwner(const std::string& from, const std::string& to)
{
    struct stat info;
    if (stat(from.c_str(), &info) == 0 && chown(to.c_str(), info.st_uid, info.st_gid) != 0) {
        // Not permitted: the file keeps this process's owner, as a copy would.
    }
}
