// kernel32 file calls over POSIX descriptors, with Windows semantics for
// dispositions, sharing, error codes and file positions.
#include "hostwin/core/errors.h"
#include "hostwin/core/faults.h"
#include "hostwin/core/handles.h"
#include "hostwin/core/machine.h"
#include "hostwin/core/sandbox.h"
#include "hostwin/core/syscalls.h"
#include "hostwin/hostwin.h"
#include "hostwin/kernel32/mapping.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Scratch buffers shared by the calls below: each call maps its Windows names into them afresh, so
// a host path holds only until the next call that maps one.
char HostPath[PATH_MAX];
char NewHostPath[PATH_MAX];

// Delayed renames: the value as read and extended, and the full names.
constexpr char SESSION_MANAGER_KEY[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char PENDING_RENAMES[] = "PendingFileRenameOperations";
// The stored list and the new pair must fit in these bytes together; otherwise DelayRename fails
// with ERROR_NOT_ENOUGH_MEMORY.
BYTE PendingData[8192];
// Holds one full name at a time: first the source, then the target with its optional '!' in front.
char FullName[MAX_PATH * 2];
char MachineText[8];

// Opens whose access has neither bit, such as an access of 0, are left out of both the sharing and
// the delete checks.
constexpr DWORD DATA_ACCESS = GENERIC_READ | GENERIC_WRITE;

// Two opens of one file conflict when either asks for an access that the
// other's share mode does not grant. An open that asks for neither reading
// nor writing takes no part in sharing: it is never refused, and its share
// mode refuses nobody.
bool SharingConflict(const HandleSlot& open, DWORD access, DWORD share)
{
    if (!(access & DATA_ACCESS) || !(open.access & DATA_ACCESS))
        return false;
    bool wantRead = (access & GENERIC_READ) != 0;
    bool wantWrite = (access & GENERIC_WRITE) != 0;
    bool hasRead = (open.access & GENERIC_READ) != 0;
    bool hasWrite = (open.access & GENERIC_WRITE) != 0;
    // Example: a handle held with GENERIC_READ and share FILE_SHARE_READ refuses a new
    // GENERIC_WRITE open whatever its share mode, because the held share lacks FILE_SHARE_WRITE.
    return (wantRead && !(open.share & FILE_SHARE_READ)) ||
           (wantWrite && !(open.share & FILE_SHARE_WRITE)) ||
           (hasRead && !(share & FILE_SHARE_READ)) || (hasWrite && !(share & FILE_SHARE_WRITE));
}

// The full Windows form of name, as NT records it in a pending rename:
// "\??\" and the absolute path with backslashes. A name without a drive
// is taken from the current folder; a name from the root is on Z:, the
// drive such names open on (see hostwin/core/sandbox.h).
// Returns the length, or 0 when it does not fit.
std::size_t NtFullName(const char* name, char* out, std::size_t capacity)
{
    std::size_t used = 0;
    auto put = [&](const char* text, std::size_t length) {
        // The test keeps one byte spare for the terminator, so a piece that would end exactly at
        // capacity fails and the whole name comes back as 0.
        if (used + length >= capacity)
            return false;
        std::memcpy(out + used, text, length);
        used += length;
        out[used] = '\0';
        return true;
    };
    if (!put("\\??\\", 4))
        return 0;
    bool drive = name[0] != '\0' && name[1] == ':';
    bool rooted = name[0] == '\\' || name[0] == '/';
    if (rooted && !put("Z:", 2))
        return 0;
    if (!drive && !rooted) {
        char folder[PATH_MAX];
        char windows[PATH_MAX + 4];
        if (HostSys.getcwd(folder, sizeof folder) == nullptr)
            return 0;
        std::size_t length = HostToWindowsPath(folder, windows, sizeof windows);
        if (length == 0)
            return 0;
        if (!put(windows, length))
            return 0;
        // The separator is added only when the mapped folder does not already end in one.
        if (windows[length - 1] != '\\' && !put("\\", 1))
            return 0;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        char c = *p == '/' ? '\\' : *p;
        if (!put(&c, 1))
            return 0;
    }
    return used;
}

// Appends the rename to PendingFileRenameOperations, as NT does.
BOOL DelayRename(const char* existing, const char* newName, DWORD flags)
{
    // A sandbox machine set to Windows "9x" fails with ERROR_CALL_NOT_IMPLEMENTED before the
    // registry is touched.
    if (MachineSetting("Machine", "Windows", 7, MachineText, sizeof MachineText) &&
        std::strcmp(MachineText, "9x") == 0) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, SESSION_MANAGER_KEY, 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return FALSE;
    }
    DWORD type = REG_MULTI_SZ;
    DWORD size = sizeof PendingData;
    result = RegQueryValueExA(key, PENDING_RENAMES, nullptr, &type, PendingData, &size);
    // A missing value counts as an empty list, which the new pair then starts.
    if (result == ERROR_FILE_NOT_FOUND) {
        size = 0;
    } else if (result != ERROR_SUCCESS || type != REG_MULTI_SZ) {
        // A value of another type is left alone, and the call fails
        // without a reason.
        RegCloseKey(key);
        SetLastError(result == ERROR_SUCCESS ? ERROR_SUCCESS : static_cast<DWORD>(result));
        return FALSE;
    }
    // The list ends in an empty string: the new pair goes before it.
    if (size > 0 && PendingData[size - 1] == 0)
        --size;
    // from counts the name without its terminator; the +1 copies the terminator too, and the
    // strict less-than keeps room for the list's closing zero written at the end.
    std::size_t from = NtFullName(existing, FullName, sizeof FullName);
    bool fits = from != 0 && size + from + 1 < sizeof PendingData;
    if (fits) {
        std::memcpy(PendingData + size, FullName, from + 1);
        size += static_cast<DWORD>(from + 1);
    }
    if (fits && newName != nullptr) {
        std::size_t prefix = (flags & MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
        std::size_t to = NtFullName(newName, FullName + prefix, sizeof FullName - prefix);
        FullName[0] = prefix ? '!' : FullName[0];
        fits = to != 0 && size + prefix + to + 1 < sizeof PendingData;
        if (fits) {
            std::memcpy(PendingData + size, FullName, prefix + to + 1);
            size += static_cast<DWORD>(prefix + to + 1);
        }
    } else if (fits) {
        fits = size + 1 < sizeof PendingData;
        if (fits)
            PendingData[size++] = 0;
    }
    // Nothing has reached the registry yet, so a pair that does not fit leaves the stored value as
    // it was, even though PendingData was partly filled.
    if (!fits) {
        RegCloseKey(key);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    PendingData[size++] = 0;
    result = RegSetValueExA(key, PENDING_RENAMES, 0, REG_MULTI_SZ, PendingData, size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return FALSE;
    }
    return TRUE;
}

// Room for two full names and the label; snprintf cuts a longer line instead of overrunning it.
char FileEvent[MAX_PATH * 2 + 32];

void RecordFileEvent(const char* what, const char* fileName)
{
    std::snprintf(FileEvent, sizeof FileEvent, "%s %s", what, fileName);
    RecordEvent(FileEvent);
}

HandleSlot* FileSlot(HANDLE file)
{
    // A handle of another kind, such as a mapping, counts as invalid here; callers just return
    // their own failure value once this has set the error.
    HandleSlot* slot = LookupHandle(file, HandleKind::File);
    if (slot == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return slot;
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD disposition, DWORD, HANDLE)
{
    DWORD planned = 0;
    // A planned failure comes first, so it returns its code without mapping the path or touching
    // the file.
    if (PlannedFailure("CreateFileA", &planned)) {
        SetLastError(planned);
        return INVALID_HANDLE_VALUE;
    }
    unsigned mapError = 0;
    if (!MapWindowsPath(fileName, HostPath, sizeof HostPath, &mapError)) {
        SetLastError(mapError);
        return INVALID_HANDLE_VALUE;
    }
    int flags = 0;
    bool read = (access & GENERIC_READ) != 0;
    bool write = (access & GENERIC_WRITE) != 0;
    flags = (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // Truncating needs write access, so TRUNCATE_EXISTING with read alone is a parameter error.
    if (disposition == TRUNCATE_EXISTING && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }

    struct stat before;
    // Whether the file existed decides truncation, the ERROR_ALREADY_EXISTS report and the
    // transcript entry below; stat follows links, so a link to a file counts as that file.
    bool existed = HostSys.stat(HostPath, &before) == 0;
    if (existed && S_ISDIR(before.st_mode)) {
        // A directory is never opened as a file: CREATE_NEW reports it as an existing name, every
        // other disposition as denied access.
        SetLastError((disposition == CREATE_NEW) ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
        SetLastError(MissingFileError(HostPath));
        return INVALID_HANDLE_VALUE;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    // The slot is taken before the open, so a full handle table fails before the file is touched.
    HandleSlot* slot = AllocateHandle(HandleKind::File, &handle);
    if (slot == nullptr) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    int fd = HostSys.open(HostPath, flags, 0666);
    if (fd < 0) {
        FreeHandle(slot);
        SetLastError((errno == ENOENT) ? MissingFileError(HostPath) : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    if (HostSys.fstat(fd, &info) != 0) {
        HostSys.close(fd);
        FreeHandle(slot);
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Sharing is checked before anything is truncated, so a refused open
    // leaves the file as it was.
    bool conflict = AnyOpenFileSlot(info.st_dev, info.st_ino, [&](const HandleSlot& open) {
        // The slot just allocated is skipped; only other handles open on the same device and inode
        // can conflict.
        return &open != slot && SharingConflict(open, access, shareMode);
    });
    if (conflict) {
        HostSys.close(fd);
        FreeHandle(slot);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS on a new file has nothing to cut, and OPEN_ALWAYS never truncates.
    bool truncate = disposition == TRUNCATE_EXISTING || (disposition == CREATE_ALWAYS && existed);
    if (truncate && HostSys.ftruncate(fd, 0) != 0) {
        HostSys.close(fd);
        FreeHandle(slot);
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    *slot = HandleSlot{HandleKind::File, fd, access, shareMode, info.st_dev, info.st_ino, -1, 0, 0};
    bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    // A file made or emptied changes the machine: the transcript says so.
    if (!existed || truncate)
        RecordFileEvent("file created", fileName);
    // CreateFileA sets the last error even on success: ERROR_ALREADY_EXISTS when CREATE_ALWAYS or
    // OPEN_ALWAYS met an existing file, otherwise ERROR_SUCCESS.
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED)
{
    // Zeroed first so that a failure before any read reports no bytes.
    if (bytesRead != nullptr)
        *bytesRead = 0;
    HandleSlot* slot = FileSlot(file);
    if (slot == nullptr)
        return FALSE;
    if (!(slot->access & GENERIC_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto* out = static_cast<char*>(buffer);
    DWORD total = 0;
    // A host read may return fewer bytes than asked, so the loop repeats until the count is met or
    // the file ends; an interrupted read is retried.
    while (total < bytesToRead) {
        ssize_t n = HostSys.read(slot->fd, out + total, bytesToRead - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetLastError(ErrorFromErrno(errno));
            if (bytesRead != nullptr)
                *bytesRead = total;
            return FALSE;
        }
        // End of file stops the loop and still succeeds: asking for 100 bytes at offset 90 of a
        // 100-byte file returns TRUE with 10 read.
        if (n == 0)
            break;
        total += static_cast<DWORD>(n);
    }
    if (bytesRead != nullptr)
        *bytesRead = total;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED)
{
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    HandleSlot* slot = FileSlot(file);
    if (slot == nullptr)
        return FALSE;
    if (!(slot->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto* in = static_cast<const char*>(buffer);
    // A planned full disk lets only part of the write through.
    DWORD allowed = bytesToWrite;
    bool cutReportsSuccess = false;
    // Example: if the plan cuts a 100-byte write to 40, only 40 bytes are sent; the call then
    // fails with ERROR_DISK_FULL and 40 written, or succeeds with 40 when the plan says a cut
    // write reports success.
    bool cut = PlannedWriteLimit(bytesToWrite, &allowed, &cutReportsSuccess) != 0;
    DWORD total = 0;
    while (total < allowed) {
        ssize_t n = HostSys.write(slot->fd, in + total, allowed - total);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress is taken as a full disk instead of looping forever.
        if (n <= 0) {
            SetLastError((n == 0) ? ERROR_DISK_FULL : ErrorFromErrno(errno));
            if (bytesWritten != nullptr)
                *bytesWritten = total;
            CountWritten(total);
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    CountWritten(total);
    if (cut && !cutReportsSuccess) {
        SetLastError(ERROR_DISK_FULL);
        if (bytesWritten != nullptr)
            *bytesWritten = total;
        return FALSE;
    }
    if (bytesWritten != nullptr)
        *bytesWritten = total;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod)
{
    HandleSlot* slot = FileSlot(file);
    if (slot == nullptr)
        return INVALID_SET_FILE_POINTER;
    // With a high part the distance is one signed 64-bit value; without it
    // the low part alone is a signed 32-bit distance.
    long long move = distanceHigh != nullptr
                         ? static_cast<long long>((static_cast<unsigned long long>(
                                                       static_cast<std::uint32_t>(*distanceHigh))
                                                   << 32) |
                                                  static_cast<std::uint32_t>(distance))
                         : static_cast<long long>(distance);
    // Example: with *distanceHigh 1 and distance 0x10 the move is 0x100000010; without
    // distanceHigh a distance of -5 moves back five bytes. FILE_BEGIN leaves base at 0.
    long long base = 0;
    if (moveMethod == FILE_CURRENT) {
        base = HostSys.lseek(slot->fd, 0, SEEK_CUR);
    } else if (moveMethod == FILE_END) {
        struct stat info;
        if (HostSys.fstat(slot->fd, &info) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return INVALID_SET_FILE_POINTER;
        }
        base = info.st_size;
    } else if (moveMethod != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    long long target = base + move;
    // A target before the start is refused with ERROR_NEGATIVE_SEEK before any seek, so the
    // position stays where it was.
    if (base < 0 || target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (HostSys.lseek(slot->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // A target of 0x1FFFFFFFF returns 0xFFFFFFFF and sets *distanceHigh to 1.
    if (distanceHigh != nullptr)
        *distanceHigh = static_cast<LONG>(static_cast<unsigned long long>(target) >> 32);
    // Success leaves the last error alone, except where the position's low
    // part looks like the failure value: then it is cleared, so that a
    // caller can tell the two apart.
    if (static_cast<DWORD>(target) == INVALID_SET_FILE_POINTER)
        SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    HandleSlot* slot = FileSlot(file);
    if (slot == nullptr)
        return INVALID_FILE_SIZE;
    struct stat info;
    if (HostSys.fstat(slot->fd, &info) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    // A 0x140000000-byte file returns 0x40000000 with 1 in *sizeHigh.
    auto size = static_cast<unsigned long long>(info.st_size);
    if (sizeHigh != nullptr)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    // A real size whose low half equals INVALID_FILE_SIZE clears the last error, so the caller can
    // tell it from a failure.
    if (static_cast<DWORD>(size) == INVALID_FILE_SIZE)
        SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL WINAPI CloseHandle(HANDLE object)
{
    // A mapping keeps a descriptor of its own; its views outlive it.
    HandleSlot* slot = LookupHandle(object, HandleKind::Mapping);
    if (slot == nullptr)
        slot = FileSlot(object);
    if (slot == nullptr)
        return FALSE;
    // Whichever kind matched, its descriptor is closed and the slot freed; the result does not
    // depend on what close returns.
    HostSys.close(slot->fd);
    FreeHandle(slot);
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE file)
{
    HandleSlot* slot = FileSlot(file);
    if (slot == nullptr)
        return FALSE;
    if (!(slot->access & GENERIC_WRITE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Any mapping of the same device and inode blocks the change, whichever handle it was made
    // from.
    if (FileIsMapped(slot->device, slot->inode)) {
        SetLastError(ERROR_USER_MAPPED_FILE);
        return FALSE;
    }
    // The file is cut or extended to the current position: at position 10 a 100-byte file becomes
    // 10 bytes, and at 200 it grows to 200.
    off_t position = HostSys.lseek(slot->fd, 0, SEEK_CUR);
    if (position < 0 || HostSys.ftruncate(slot->fd, position) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    DWORD planned = 0;
    if (PlannedFailure("MoveFileExA", &planned)) {
        SetLastError(planned);
        return FALSE;
    }
    if (existing == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The delay flag is handled before the null check on newName, since a delayed move with no new
    // name records a deletion.
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
        return DelayRename(existing, newName, flags);
    if (newName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    unsigned mapError = 0;
    if (!MapWindowsPath(existing, HostPath, sizeof HostPath, &mapError) ||
        !MapWindowsPath(newName, NewHostPath, sizeof NewHostPath, &mapError)) {
        SetLastError(mapError);
        return FALSE;
    }
    struct stat info;
    // lstat does not follow links, so a symbolic link is moved itself, not the file it points to.
    if (HostSys.lstat(HostPath, &info) != 0) {
        SetLastError((errno == ENOENT) ? MissingFileError(HostPath) : ErrorFromErrno(errno));
        return FALSE;
    }
    struct stat target;
    if (HostSys.lstat(NewHostPath, &target) == 0) {
        // A target that is the same file, such as another hard link to it, is not an existing name
        // here, so no replace flag is needed.
        bool sameFile = target.st_dev == info.st_dev && target.st_ino == info.st_ino;
        // Even with MOVEFILE_REPLACE_EXISTING a directory is never replaced: it reports denied
        // access, and an ordinary file ERROR_ALREADY_EXISTS.
        if (!sameFile && (!(flags & MOVEFILE_REPLACE_EXISTING) || S_ISDIR(target.st_mode))) {
            SetLastError(S_ISDIR(target.st_mode) ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
            return FALSE;
        }
    }
    // An ENOENT here is charged to the new path, since the source was found just above.
    if (HostSys.rename(HostPath, NewHostPath) != 0) {
        SetLastError((errno == ENOENT) ? MissingFileError(NewHostPath) : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR fileName)
{
    DWORD planned = 0;
    if (PlannedFailure("DeleteFileA", &planned)) {
        SetLastError(planned);
        return FALSE;
    }
    unsigned mapError = 0;
    if (!MapWindowsPath(fileName, HostPath, sizeof HostPath, &mapError)) {
        SetLastError(mapError);
        return FALSE;
    }
    struct stat info;
    if (HostSys.lstat(HostPath, &info) != 0) {
        SetLastError((errno == ENOENT) ? MissingFileError(HostPath) : ErrorFromErrno(errno));
        return FALSE;
    }
    // lstat above means a link is removed itself, never its target; a directory is refused.
    if (S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A file that is open for reading or writing without delete sharing
    // cannot be deleted. (Where deleting is shared, Windows removes the
    // name when the last handle closes; here it goes at once.)
    bool inUse = AnyOpenFileSlot(info.st_dev, info.st_ino, [](const HandleSlot& open) {
        // Example: a handle opened for reading with share FILE_SHARE_READ blocks the delete; with
        // FILE_SHARE_DELETE added, or with no data access, it does not.
        return (open.access & DATA_ACCESS) != 0 && !(open.share & FILE_SHARE_DELETE);
    });
    if (inUse) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (HostSys.unlink(HostPath) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // Only a deletion that went through is written to the transcript.
    RecordFileEvent("file deleted", fileName);
    return TRUE;
}
