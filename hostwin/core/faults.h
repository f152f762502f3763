// Faults a test can plan for a run: a named call that fails, by number.
//
// The plan is the section [Faults] of the sandbox's machine.ini (read
// again on every planned call, like the rest of that file), so it
// reaches a program that runs as a process of its own:
//
//   [Faults]
//   CreateFileA=3          the 3rd CreateFileA of the run fails
//   CreateFileA=3+         the 3rd and every later one fails
//   CreateFileA=3:32       ... with that error (ERROR_SHARING_VIOLATION);
//                          the default is ERROR_ACCESS_DENIED
//   RegSetValueExA=1       the first registry write is refused
//   WriteFile=disk-full:N  WriteFile writes the run's first N bytes; the
//                          call that would pass them writes what still
//                          fits and fails with ERROR_DISK_FULL, as every
//                          later one does
//   WriteFile=short:N      the same, but the call that crosses N reports
//                          success with fewer bytes written than asked,
//                          and later calls write nothing and say so
//
// Calls that can be planned: CreateFileA, WriteFile, DeleteFileA,
// MoveFileExA, WritePrivateProfileStringA, RegCreateKeyExA,
// RegSetValueExA. Each fault that strikes is recorded in the
// transcript ("fault CreateFileA #3 error 5"; of WriteFile the first cut
// write only). Counting starts with the
// process; ResetFaults starts it again (for tests in one process).
#pragma once

#include "hostwin/hostwin.h"

// Counts one call of name; returns 1 and sets *error when the plan makes
// this call fail, else 0.
int PlannedFailure(const char* name, DWORD* error);

// How much of a WriteFile of count bytes the plan lets through: sets
// *allowed (at most count) and returns 1 when the plan cuts this write;
// *reportSuccess then says whether the cut write claims success (a short
// write) or fails with ERROR_DISK_FULL.
int PlannedWriteLimit(DWORD count, DWORD* allowed, bool* reportSuccess);

// Adds bytes to the run's count of bytes written by WriteFile.
void CountWritten(DWORD bytes);

void ResetFaults();
