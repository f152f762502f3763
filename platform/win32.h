// The one place that chooses the platform. Every subsystem includes this
// header for the Win32 ANSI API: the real one when building for Windows,
// our own host layer everywhere else.
#pragma once

#if defined(_WIN32)
#include <windows.h>
// The common controls: the progress bar's messages and the structure that
// registers its class (the library itself is loaded at run time).
#include <commctrl.h>
#if defined(_WIN64)
inline constexpr char PLATFORM_NAME[] = "win64";
#else
inline constexpr char PLATFORM_NAME[] = "win32";
#endif
#else
#include "hostwin/hostwin.h"
inline constexpr char PLATFORM_NAME[] = "hostwin";
#endif
