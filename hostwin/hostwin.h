// hostwin: the subset of the Win32 ANSI API that saverpack uses, for POSIX
// hosts. Declarations follow the documented Windows signatures and constant
// values; the implementation simulates a Windows machine whose drives live
// in a sandbox directory (see hostwin/core/sandbox.h).
//
// Grouped like the Windows DLLs, in the order they stand on each other:
// kernel32 (errors, files, paths, profile files, mappings, processes,
// standard handles, libraries), user32 (windows, messages, dialogs,
// message boxes, resources and system), advapi32 (registry); each library
// is a folder of hostwin/, over a core (hostwin/layer.h). Each call sets
// the last-error value only where Windows does: a successful call leaves
// it as it was unless its section says otherwise.
#pragma once

#include "hostwin/types.h"

#include "hostwin/kernel32/calls.h"
#include "hostwin/user32/calls.h"
#include "hostwin/advapi32/calls.h"

// ---- the program -------------------------------------------------------------

// The program's entry, which a Windows program defines; a host build
// enters it from main (platform/posix/program_entry.cpp).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
