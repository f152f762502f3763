// saverpack try under Wine: the installer file runs in a throwaway copy of
// the template prefix (tools/try/prefix_cache.h). The end-to-end driver,
// a Windows program built into the tool beside the installer programs,
// starts the installer, answers its message boxes and writes the
// transcript of what was shown. Then the prefix's server is ended, which
// writes the registry to its files, and the machine is compared with
// itself before the run (tools/try/machine.h); the programs that the
// installer started come from Wine's process trace.
#pragma once

#include "tools/installer_file.h"
#include "tools/try/report.h"
#include "tools/try/wine.h"

#include <string>

// Runs the installer file (file: its bytes; name: the file as the user
// gave it) under wine as options say (answers, the folder to keep the
// prefix in, /S, pictures). Prints the report's heading before the run
// starts and fills report. Throws ToolError when the prefix cannot be made
// or pictures cannot be taken, and TryInterrupted when an interrupt came
// (tools/try/try_folder.h); the throwaway prefix is removed and its
// server ended however the run ends.
void TryUnderWine(const Wine& wine, const std::string& name, const ByteVector& file, const TryOptions& options,
                  TryReport& report);
