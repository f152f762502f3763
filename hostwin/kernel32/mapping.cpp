// kernel32 file mappings over shared host mappings of the file, so that
// bytes written through a view are the file's bytes at once.
#include "hostwin/core/errors.h"
#include "hostwin/core/handles.h"
#include "hostwin/core/syscalls.h"
#include "hostwin/hostwin.h"
#include "hostwin/kernel32/mapping.h"

#include <cerrno>
#include <sys/mman.h>

namespace {

// Views start at multiples of Windows' allocation granularity.
constexpr unsigned long long VIEW_ALIGNMENT = 65536;
// At most this many views exist at once; MapViewOfFile fails with ERROR_NOT_ENOUGH_MEMORY when
// every slot is in use.
constexpr int VIEW_SLOTS = 64;

// One view made by MapViewOfFile, where a null address marks a free slot. The view keeps the
// file's device and inode, so FileIsMapped still finds the file after the mapping handle is
// closed.
struct View {
    void* address;
    std::size_t length;
    dev_t device;
    ino_t inode;
};

View Views[VIEW_SLOTS];

}  // namespace

// Checks the views first, then any open mapping handle whose slot has the same device and inode.
// The predicate accepts every such slot.
bool FileIsMapped(dev_t device, ino_t inode)
{
    for (const View& view : Views) {
        if (view.address != nullptr && view.device == device && view.inode == inode)
            return true;
    }
    return AnyOpenSlot(HandleKind::Mapping, device, inode, [](const HandleSlot&) { return true; });
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh,
                                 DWORD sizeLow, LPCSTR)
{
    HandleSlot* source = LookupHandle(file, HandleKind::File);
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Only the low byte is the page protection, and higher flag bits are ignored. PAGE_READONLY
    // and PAGE_READWRITE are the only protections accepted.
    DWORD page = protect & 0xFF;
    if (page != PAGE_READONLY && page != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Both protections need a readable file, and PAGE_READWRITE also needs GENERIC_WRITE on it.
    bool canRead = (source->access & GENERIC_READ) != 0;
    bool canWrite = (source->access & GENERIC_WRITE) != 0;
    if (!canRead || (page == PAGE_READWRITE && !canWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat info;
    if (HostSys.fstat(source->fd, &info) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    auto fileSize = static_cast<unsigned long long>(info.st_size);
    // For example, sizeHigh 1 and sizeLow 0 ask for 4 GiB. A size of zero means the file's current
    // size, which an empty file cannot supply.
    unsigned long long size = (static_cast<unsigned long long>(sizeHigh) << 32) | sizeLow;
    if (size == 0) {
        if (fileSize == 0) {
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        size = fileSize;
    }
    // A read/write mapping larger than the file grows it; a read-only one
    // cannot.
    if (size > fileSize) {
        if (page != PAGE_READWRITE) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (HostSys.ftruncate(source->fd, static_cast<off_t>(size)) != 0) {
            SetLastError(ErrorFromErrno(errno));
            return nullptr;
        }
    }
    HANDLE handle = nullptr;
    dev_t device = source->device;
    ino_t inode = source->inode;
    // The mapping keeps its own descriptor, so views can still be made after the file handle is
    // closed.
    int fd = HostSys.dup(source->fd);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }
    HandleSlot* slot = AllocateHandle(HandleKind::Mapping, &handle);
    if (slot == nullptr) {
        HostSys.close(fd);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    slot->fd = fd;
    // The accepted protection is stored in access, where MapViewOfFile compares it with
    // PAGE_READWRITE.
    slot->access = page;
    slot->device = device;
    slot->inode = inode;
    slot->size = size;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    HandleSlot* slot = LookupHandle(mapping, HandleKind::Mapping);
    if (slot == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && slot->access != PAGE_READWRITE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    unsigned long long offset = (static_cast<unsigned long long>(offsetHigh) << 32) | offsetLow;
    // For example, an offset of 0x10000 passes and an offset of 0x1000 fails.
    if (offset % VIEW_ALIGNMENT != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // The byte count is compared with size minus offset, so a huge count cannot overflow a sum.
    // Zero bytes means up to the end of the mapping: a size of 0x30000 at offset 0x10000 gives
    // 0x20000.
    if (offset >= slot->size || (bytes != 0 && bytes > slot->size - offset)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::size_t length = bytes != 0 ? bytes : static_cast<std::size_t>(slot->size - offset);
    // A free slot is found before mapping, so a full table fails without mapping anything on the
    // host.
    View* free = nullptr;
    for (View& view : Views) {
        if (view.address == nullptr) {
            free = &view;
            break;
        }
    }
    if (free == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    int protection = PROT_READ | (write ? PROT_WRITE : 0);
    // MAP_SHARED carries writes made through the view into the file itself.
    void* address = HostSys.mmap(nullptr, length, protection, MAP_SHARED, slot->fd, static_cast<off_t>(offset));
    if (address == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(errno));
        return nullptr;
    }
    *free = View{address, length, slot->device, slot->inode};
    return address;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID address)
{
    for (View& view : Views) {
        // Only a view's start address matches, and a null address never does. Clearing the slot
        // frees it for MapViewOfFile.
        if (view.address != nullptr && view.address == address) {
            HostSys.munmap(view.address, view.length);
            view = View{nullptr, 0, 0, 0};
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
}
