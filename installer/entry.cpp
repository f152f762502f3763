// The installer program's entry point. The program links no C runtime:
// what the runtime's start-up would do (arguments, environment, floating
// point, thread-local storage, constructors) this program does not need,
// and leaving it out keeps the program small. The entry hands WinMain the
// instance and ends the process with its result.
#include "installer/installer.h"

// The linker's name for the program's own image: its address is the
// module handle (one import fewer than GetModuleHandleA).
extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" void InstallerEntry()
{
    ExitProcess(static_cast<UINT>(
        WinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, GetCommandLineA(), SW_SHOWDEFAULT)));
}
