// The machine of a try run before and after the installer ran, read from
// its folders and files on this host, and what changed between the two.
// The Wine prefix and the host sandbox keep the same things in other
// places; a MachineLayout says where.
#pragma once

#include "tools/try/registry_file.h"
#include "tools/try/report.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A folder of the machine: where it lies on this host, its Windows path
// ("C:\windows"), and whether its subfolders' files count too.
struct MachineFolder {
    std::filesystem::path folder;
    std::string windowsPath;
    bool subfolders = false;
};

// A registry file of the machine and the hive its key names are relative
// to ("" for full names).
struct MachineRegistryFile {
    std::filesystem::path path;
    std::string hive;
};

struct MachineLayout {
    std::vector<MachineFolder> folders;  // the Windows and temporary directories
    std::filesystem::path systemIni;
    std::filesystem::path wininitIni;
    std::vector<MachineRegistryFile> registryFiles;
};

struct MachineState {
    std::map<std::string, std::uintmax_t> files;  // Windows path -> size
    std::string screensaverProgram;               // system.ini [boot] SCRNSAVE.EXE
    RegistryKeys registry;
};

// Reads the machine's state. The files are the regular files of the
// folders, but for system.ini and wininit.ini, whose changes the report
// shows line by line.
MachineState ReadMachine(const MachineLayout& layout);

// Fills the report's files, system.ini line, screensaver switch, uninstall
// entries and pending renames with what changed from before to after (the
// wininit.ini renames as after shows them).
void ReportMachineChanges(const MachineLayout& layout, const MachineState& before, const MachineState& after,
                          TryReport& report);
