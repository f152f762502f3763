// The last-error value and the translation of errno values.
#include "hostwin/core/errors.h"

#include "hostwin/core/syscalls.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

namespace {

// One value for the whole process, not one per thread; it stays at ERROR_SUCCESS until
// SetLastError changes it.
DWORD LastError = ERROR_SUCCESS;

}  // namespace

DWORD WINAPI GetLastError()
{
    return LastError;
}

void WINAPI SetLastError(DWORD error)
{
    LastError = error;
}

// Several errno values share a code, e.g. EISDIR and EROFS both give ERROR_ACCESS_DENIED; any
// value not listed gives ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EBADF: return ERROR_INVALID_HANDLE;
    default: return ERROR_GEN_FAILURE;
    }
}

DWORD MissingFileError(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    // A bare name or one in the root folder, e.g. "/x", has no parent folder to check.
    if (slash == nullptr || slash == path)
        return ERROR_FILE_NOT_FOUND;
    char parent[PATH_MAX];
    std::size_t length = static_cast<std::size_t>(slash - path);
    std::memcpy(parent, path, length);
    parent[length] = '\0';
    struct stat info;
    // For "/a/b/c.txt" the folder "/a/b" is looked up; missing, or a plain file, it gives
    // ERROR_PATH_NOT_FOUND.
    if (HostSys.stat(parent, &info) != 0 || !S_ISDIR(info.st_mode))
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}
