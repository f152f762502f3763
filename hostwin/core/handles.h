// hostwin's handle table: every HANDLE it gives out names one slot of a
// fixed table. Slot kinds grow with the API areas that need them.
#pragma once

#include "hostwin/hostwin.h"

#include <sys/types.h>

#include <cstdint>

enum class HandleKind { Free, File, Mapping, Find, Key };

// File: fd, access, share and the file's identity. Mapping: its own
// descriptor of the file, the page protection in access, the file's
// identity and the mapping's size. Key: the key's node and generation
// (hostwin/advapi32/registry.cpp) and the access rights in access.
struct HandleSlot {
    HandleKind kind;
    int fd;
    DWORD access;
    DWORD share;
    dev_t device;
    ino_t inode;
    int item;
    std::uint32_t generation;
    std::uint64_t size;
};

// A free slot, marked as kind; nullptr when the table is full.
HandleSlot* AllocateHandle(HandleKind kind, HANDLE* handle);

// The slot of handle when it is open and of kind, else nullptr.
HandleSlot* LookupHandle(HANDLE handle, HandleKind kind);

void FreeHandle(HandleSlot* slot);

// Calls visit for every open file slot on the given file; stops early and
// returns true when visit returns true.
template <class Visit>
bool AnyOpenFileSlot(dev_t device, ino_t inode, Visit visit);

// The same over the open slots of one kind.
template <class Visit>
bool AnyOpenSlot(HandleKind kind, dev_t device, ino_t inode, Visit visit);

HandleSlot* HandleTableBegin();
HandleSlot* HandleTableEnd();

template <class Visit>
bool AnyOpenFileSlot(dev_t device, ino_t inode, Visit visit)
{
    return AnyOpenSlot(HandleKind::File, device, inode, visit);
}

template <class Visit>
bool AnyOpenSlot(HandleKind kind, dev_t device, ino_t inode, Visit visit)
{
    for (HandleSlot* slot = HandleTableBegin(); slot != HandleTableEnd(); ++slot) {
        if (slot->kind == kind && slot->device == device && slot->inode == inode &&
            visit(*slot))
            return true;
    }
    return false;
}
