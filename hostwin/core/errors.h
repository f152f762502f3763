// How hostwin turns host failures into Win32 error codes; shared by its
// API areas.
#pragma once

#include "hostwin/hostwin.h"

// The Win32 error code for an errno value.
DWORD ErrorFromErrno(int error);

// The code for a host path that does not exist: ERROR_PATH_NOT_FOUND when
// its folder is missing too, else ERROR_FILE_NOT_FOUND.
DWORD MissingFileError(const char* path);
