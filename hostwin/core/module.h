// The running program's module and what its libraries share.
//
// The running program is the module GetModuleHandleA(NULL); a 32-bit
// program is loaded at 0x400000, and so is this handle. Its resources
// are the compiled resource file (.res) of its resource script, which
// the build embeds (hostwin_add_resources in CMake); kernel32 reports the
// module, user32 builds its dialogs and icons from the resources.
//
// COMCTL32.DLL is a library of kernel32's table whose exports register
// window classes of user32's. kernel32 calls them through the slot
// RegisterCommonControls, which user32 fills when it is reset
// (hostwin/layer.h): the layer's libraries call the core, and user32
// calls kernel32, never the other way round.
#pragma once

#include "hostwin/hostwin.h"

#include <cstdint>

// The running program's module handle.
HMODULE MainModule();

// The data of resource name of type in module, or nullptr; its size in
// *size. Only the running program has resources, and a program built
// without them has none.
const std::uint8_t* FindResourceData(HMODULE module, LPCSTR type, LPCSTR name, std::uint32_t* size);

// Registers the common control classes named by classes (ICC_ flags).
using CommonControlsHook = void (*)(DWORD classes);
extern CommonControlsHook RegisterCommonControls;
