// Wine's process trace (WINEDEBUG=trace+process): which programs a run
// started.
#pragma once

#include <string>
#include <vector>

// The command lines of the programs started in the prefix, in order,
// leaving out the driver, the installer itself (installerName, its file
// name) and Wine's own programs.
std::vector<std::string> StartedPrograms(const std::string& trace, const std::string& installerName);
