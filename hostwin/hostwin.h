// hostwin: the subset of the Win32 ANSI API that saverpack uses, for POSIX
// hosts. Declarations follow the documented Windows signatures and constant
// values; the implementation simulates a Windows machine whose drives live
// in a sandbox directory (see hostwin/core/sandbox.h).
//
// Grouped like the Windows DLLs, in the order they stand on each other:
// kernel32 (errors, files, paths, profile files, mappings, processes,
// standard handles, libraries), user32 (windows, messages, dialogs,
// message boxes, resources and system), advapi32 (registry). Each
// library's calls are declared in hostwin/api/ and made in a folder of
// its own over a core (hostwin/layer.h). Each call sets the last-error
// value only where Windows does: a successful call leaves it as it was
// unless its section says otherwise.
#pragma once

#include "hostwin/api/types.h"

#include "hostwin/api/kernel32.h"
#include "hostwin/api/user32.h"
#include "hostwin/api/advapi32.h"

// ---- the program -------------------------------------------------------------

// The program's entry, which a Windows program defines; a host build
// enters it from main (platform/posix/program_entry.cpp).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
