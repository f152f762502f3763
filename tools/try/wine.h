// Which Wine runs an installer file here, and how to start its programs
// in a prefix.
#pragma once

#include "platform/process.h"
#include "tools/installer_file.h"

#include <filesystem>
#include <string>
#include <vector>

struct Wine {
    InstallerTarget target = InstallerTarget::X86;
    std::string loader;                    // the wine program's file
    std::vector<std::string> environment;  // what it needs besides WINEPREFIX, as ProgramStart takes it
    std::string name;                      // as told to the user
};

// The processor that the Windows program in file is for; name is the file
// as the user gave it, for errors. Throws ToolError when file is no
// Windows program, or one for a processor that Wine does not run here.
InstallerTarget TargetOfProgram(const ByteVector& file, const std::string& name);

// The Wine that runs programs of target on this machine (32-bit Wine for
// x86, wine64 for x64). Throws ToolError saying why none does.
Wine ChooseWine(InstallerTarget target);

// wine running arguments (a Windows program and its arguments) in prefix,
// headless, with debug as WINEDEBUG; its outputs thrown away until the
// caller names files for them.
ProgramStart WineStart(const Wine& wine, const std::filesystem::path& prefix, const std::string& debug,
                       const std::vector<std::string>& arguments);

// Runs wineserver with one option (-k ends the prefix's server and what
// runs in it, writing the registry to the prefix's files; -w waits until
// it has ended). Returns its exit status, as RunProgramWith does.
int RunWineServer(const std::filesystem::path& prefix, const std::string& option);

// Removes the folder in which the ended server of prefix kept its socket:
// Wine names it after the prefix's device and inode ("server-DEV-INODE",
// in hex) in a folder of its own ("wine-XXXXXX" or ".wine-UID") in the
// temporary folder, which goes too once empty. A throwaway prefix's
// folder would never be used again.
void RemoveServerFolder(const std::filesystem::path& prefix);
