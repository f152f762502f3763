// kernel32 modules: the running program, the libraries the sandbox
// describes, and COMCTL32.DLL.
//
// Nothing is loaded on the host. A library exists when machine.ini lists
// it in [Libraries], by file name:
//
//   [Libraries]
//   helper.dll=2        loads; its export Version returns 2
//   other.dll=-         loads, without a Version export
//   COMCTL32.DLL=missing   the common controls are not there
//
// COMCTL32.DLL exists unless listed as missing, and exports
// InitCommonControlsEx and InitCommonControls, which register the
// progress bar class for the window calls (through the slot
// RegisterCommonControls, hostwin/core/module.h).
#include "hostwin/kernel32/kernel32.h"
#include "base/text.h"

#include "hostwin/core/errors.h"
#include "hostwin/core/machine.h"
#include "hostwin/core/module.h"
#include "hostwin/core/sandbox.h"
#include "hostwin/core/syscalls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int LIBRARY_SLOTS = 8;
constexpr std::uintptr_t LIBRARY_BASE = 0x10000000;
constexpr std::uintptr_t LIBRARY_STRIDE = 0x100000;
constexpr int NAME_SIZE = 260;

struct LibrarySlot {
    int references;
    char name[NAME_SIZE];
    bool commonControls;
    bool hasVersion;
    std::int32_t version;
};

LibrarySlot Libraries[LIBRARY_SLOTS];
char Description[64];
char KeyName[NAME_SIZE];

// The file name of a library path, with ".dll" added when it has no
// extension, as the loader adds it.
bool FileNameOf(const char* path, char* out, std::size_t capacity)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    }
    std::size_t length = std::strlen(name);
    bool hasDot = std::strchr(name, '.') != nullptr;
    if (length == 0 || length + 5 > capacity)
        return false;
    std::memcpy(out, name, length + 1);
    if (!hasDot)
        std::memcpy(out + length, ".dll", 5);
    return true;
}

HMODULE HandleOfLibrary(int slot)
{
    return reinterpret_cast<HMODULE>(LIBRARY_BASE + static_cast<std::uintptr_t>(slot) * LIBRARY_STRIDE);
}

int SlotOfLibrary(HMODULE module)
{
    auto value = reinterpret_cast<std::uintptr_t>(module);
    if (value < LIBRARY_BASE || (value - LIBRARY_BASE) % LIBRARY_STRIDE != 0)
        return -1;
    std::uintptr_t slot = (value - LIBRARY_BASE) / LIBRARY_STRIDE;
    if (slot >= static_cast<std::uintptr_t>(LIBRARY_SLOTS) || Libraries[slot].references == 0)
        return -1;
    return static_cast<int>(slot);
}

BOOL WINAPI InitCommonControlsExThunk(const INITCOMMONCONTROLSEX* classes)
{
    if (classes == nullptr || classes->dwSize != sizeof(INITCOMMONCONTROLSEX))
        return FALSE;
    if (RegisterCommonControls != nullptr)
        RegisterCommonControls(classes->dwICC);
    return TRUE;
}

void WINAPI InitCommonControlsThunk()
{
    if (RegisterCommonControls != nullptr)
        RegisterCommonControls(ICC_PROGRESS_CLASS);
}

// One Version export per slot: each returns its own library's number.
template <int SLOT>
std::int32_t WINAPI VersionThunk()
{
    return Libraries[SLOT].version;
}

using VersionFunction = std::int32_t(WINAPI*)();
constexpr VersionFunction VERSION_THUNKS[LIBRARY_SLOTS] = {
    VersionThunk<0>, VersionThunk<1>, VersionThunk<2>, VersionThunk<3>,
    VersionThunk<4>, VersionThunk<5>, VersionThunk<6>, VersionThunk<7>};

// GetProcAddress gives every export one function type; the caller casts
// it back to the export's own type before calling it. The cast goes
// through void (*)(), which converts to every function type.
template <typename Function>
FARPROC AsExport(Function function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

// A process starts with no library loaded.
void ResetKernel32()
{
    for (LibrarySlot& library : Libraries)
        library = LibrarySlot{};
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name)
{
    if (name == nullptr)
        return MainModule();
    if (!FileNameOf(name, KeyName, sizeof KeyName)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    for (int i = 0; i < LIBRARY_SLOTS; ++i) {
        if (Libraries[i].references > 0 && SameNoCase(Libraries[i].name, KeyName))
            return HandleOfLibrary(i);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE WINAPI LoadLibraryA(LPCSTR name)
{
    if (name == nullptr || !FileNameOf(name, KeyName, sizeof KeyName)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    for (int i = 0; i < LIBRARY_SLOTS; ++i) {
        if (Libraries[i].references > 0 && SameNoCase(Libraries[i].name, KeyName)) {
            ++Libraries[i].references;
            return HandleOfLibrary(i);
        }
    }
    bool commonControls = SameNoCase(KeyName, "comctl32.dll");
    bool described =
        MachineSetting("Libraries", KeyName, std::strlen(KeyName), Description, sizeof Description) != 0;
    if ((!described && !commonControls) || (described && SameNoCase(Description, "missing"))) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    for (int i = 0; i < LIBRARY_SLOTS; ++i) {
        if (Libraries[i].references == 0) {
            LibrarySlot& slot = Libraries[i];
            slot = LibrarySlot{1, {}, commonControls, false, 0};
            std::memcpy(slot.name, KeyName, std::strlen(KeyName) + 1);
            if (described && !commonControls) {
                char* end = nullptr;
                long version = std::strtol(Description, &end, 10);
                if (end != Description && *end == '\0') {
                    slot.hasVersion = true;
                    slot.version = static_cast<std::int32_t>(version);
                }
            }
            return HandleOfLibrary(i);
        }
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name)
{
    int slot = SlotOfLibrary(module);
    if (slot < 0) {
        SetLastError(module == MainModule() ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (name != nullptr && !IS_INTRESOURCE(name)) {
        const LibrarySlot& library = Libraries[slot];
        if (library.commonControls && std::strcmp(name, "InitCommonControlsEx") == 0)
            return AsExport(InitCommonControlsExThunk);
        if (library.commonControls && std::strcmp(name, "InitCommonControls") == 0)
            return AsExport(InitCommonControlsThunk);
        if (library.hasVersion && std::strcmp(name, "Version") == 0)
            return AsExport(VERSION_THUNKS[slot]);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module)
{
    int slot = SlotOfLibrary(module);
    if (slot < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --Libraries[slot].references;
    return TRUE;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    // Only the running program has a file; libraries are descriptions.
    if (module != nullptr && module != MainModule()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // The sandbox may name the program's file itself (ProgramFile= in
    // machine.ini), so that a host program can stand in for a Windows
    // program whose file it reads as its own.
    char windows[PATH_MAX + 3];
    std::size_t length = 0;
    if (MachineSetting("Machine", "ProgramFile", 11, windows, sizeof windows) && windows[0] != '\0') {
        length = std::strlen(windows);
    } else {
        char self[PATH_MAX];
        ssize_t n = HostSys.readlink("/proc/self/exe", self, sizeof self - 1);
        if (n < 0) {
            SetLastError(ErrorFromErrno(errno));
            return 0;
        }
        self[n] = '\0';
        length = HostToWindowsPath(self, windows, sizeof windows);
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A name that does not fit is cut to size - 1 characters and its
    // terminator; the result is then size.
    if (length >= size) {
        std::memcpy(fileName, windows, size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, windows, length + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(length);
}
