// The standard handles: file slots over the host's descriptors 0, 1 and 2,
// made on first use, so that ReadFile and WriteFile reach standard input
// and output through HostSys like every other file.
#include "hostwin/core/handles.h"
#include "hostwin/core/syscalls.h"

#include <sys/stat.h>

namespace {

HANDLE StandardHandles[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

}  // namespace

HANDLE WINAPI GetStdHandle(DWORD which)
{
    int fd = which == STD_INPUT_HANDLE ? 0 : which == STD_OUTPUT_HANDLE ? 1 : which == STD_ERROR_HANDLE ? 2 : -1;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    HandleSlot* open = LookupHandle(StandardHandles[fd], HandleKind::File);
    if (open != nullptr && open->fd == fd)
        return StandardHandles[fd];
    StandardHandles[fd] = INVALID_HANDLE_VALUE;
    struct stat info;
    if (HostSys.fstat(fd, &info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    HandleSlot* slot = AllocateHandle(HandleKind::File, &handle);
    if (slot == nullptr) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    slot->fd = fd;
    slot->access = fd == 0 ? GENERIC_READ : GENERIC_WRITE;
    slot->share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // No file identity: a standard handle takes no part in the sharing
    // checks of files opened by name. The file behind it can change under
    // the process (a caller may redirect the descriptor), and a stale
    // identity would clash with a new file that reuses the number.
    slot->device = 0;
    slot->inode = 0;
    StandardHandles[fd] = handle;
    return handle;
}
