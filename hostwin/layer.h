// The host layer as a whole: its libraries (kernel32/, user32/,
// advapi32/) over a core (core/: the sandbox, the machine, handles,
// errors, faults, system calls).
#pragma once

// Puts the layer back to a process's start, library by library in the
// order they stand on each other: the core (the real system calls, no
// planned call counted yet), kernel32 (no library loaded), user32 (its
// windows made anew from the sandbox's machine.ini as it stands now:
// hostwin/user32/user32.h). advapi32 keeps nothing of its own: the
// sandbox's registry.reg is the registry, read again whenever it changes.
//
// Every process runs it once before main, so a program finds its desktop
// and the other programs' windows already there, as on Windows. Tests,
// which run many machines in one process, call it again after they have
// described the next machine.
void ResetHostLayer();
