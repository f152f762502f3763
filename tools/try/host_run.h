// saverpack try on the host: runs an installer file on this machine,
// without Wine.
//
// The host build of the installer program (tools/host_installer.h) takes the place of the
// file's own Windows program: the file's settings are written into a copy
// of it, and the sandbox names the installer file as the running program's
// file (ProgramFile= in machine.ini), so that the installer opens the
// file's own glue archive as on Windows. The sandbox (hostwin/core/machine.h)
// is a throwaway machine with C:\WINDOWS and C:\WINDOWS\TEMP, prepared as
// the Wine template prefix is (the screensaver switched off, ".txt"
// opened with Notepad); its transcript holds the boxes, the dialog and the
// programs started, and its drive, system.ini and registry file are
// compared with themselves before the run (tools/try/machine.h).
#pragma once

#include "tools/try/report.h"

#include <string>

// Runs the installer file at path (name: as the user gave it) on the
// host as options say (answers, the folder to keep the sandbox in, /S).
// Prints the report's heading before the run starts and fills report.
// Throws ToolError when the file is no installer file or there is no host
// build of the installer, and TryInterrupted when an interrupt came; the
// sandbox is removed however the run ends.
void TryOnHost(const std::string& name, const std::string& path, const TryOptions& options, TryReport& report);
