// The whole layer's reset (hostwin/layer.h).
#include "hostwin/layer.h"

#include "hostwin/core/faults.h"
#include "hostwin/core/syscalls.h"
#include "hostwin/kernel32/kernel32.h"
#include "hostwin/user32/user32.h"

void ResetHostLayer()
{
    // The system calls first: the libraries read machine.ini through them.
    ResetHostSyscalls();
    ResetFaults();
    ResetKernel32();
    ResetUser32();
}

namespace {

// The process's start. Every host program links the whole layer (see
// CMakeLists.txt), so this runs in each of them before main.
[[maybe_unused]] const bool ProcessStarted = (ResetHostLayer(), true);

}  // namespace
