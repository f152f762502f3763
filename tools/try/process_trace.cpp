#include "tools/try/process_trace.h"

#include "tools/try/text_files.h"

#include <cstring>
#include <sstream>

std::vector<std::string> StartedPrograms(const std::string& trace, const std::string& installerName)
{
    const char* const wineOwn[] = {"explorer.exe", "services.exe", "winedevice.exe", "plugplay.exe",
                                   "svchost.exe",  "rpcss.exe",    "winemenubuilder.exe", "conhost.exe",
                                   "wineboot.exe", "start.exe",    "rundll32.exe",  "tabtip.exe"};
    std::vector<std::string> started;
    std::istringstream in(trace);
    std::string line;
    const std::string marker = "CreateProcessInternalW app ";
    while (std::getline(in, line)) {
        std::size_t at = line.find(marker);
        if (at == std::string::npos)
            continue;
        std::size_t command = line.find(" cmdline L\"", at);
        if (command == std::string::npos)
            continue;
        std::size_t quote = command + std::strlen(" cmdline L");
        std::string text = ReadQuoted(line, quote);
        std::string lower = Lower(text);
        bool skip = lower.find(Lower(installerName)) != std::string::npos ||
                    lower.find("saverpack-driver") != std::string::npos;
        for (const char* own : wineOwn)
            skip = skip || lower.find(std::string("\\") + own) != std::string::npos;
        if (!skip)
            started.push_back(text);
    }
    return started;
}
