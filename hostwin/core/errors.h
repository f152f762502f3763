// The last-error value of the simulated process, and how host failures
// become Win32 error codes. Every library of the layer reports through
// here; GetLastError and SetLastError (hostwin/hostwin.h) read and write
// the one value.
#pragma once

#include "hostwin/hostwin.h"

// The Win32 error code for an errno value.
DWORD ErrorFromErrno(int error);

// The code for a host path that does not exist: ERROR_PATH_NOT_FOUND when
// its folder is missing too, else ERROR_FILE_NOT_FOUND.
DWORD MissingFileError(const char* path);
