#include "tools/try/machine.h"

#include "tools/try/text_files.h"

#include <algorithm>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const std::string UNINSTALL_KEY = std::string(HIVE_MACHINE) + "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string SESSION_MANAGER_KEY = std::string(HIVE_MACHINE) + "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char PENDING_RENAMES[] = "PendingFileRenameOperations";

void AddFile(MachineState& state, const MachineLayout& layout, const fs::directory_entry& entry,
             const std::string& windowsPath, std::error_code& error)
{
    if (!entry.is_regular_file(error) || entry.path() == layout.systemIni || entry.path() == layout.wininitIni)
        return;
    state.files[windowsPath] = entry.file_size(error);
}

// The pairs of a multi-string of renames, '|' between its parts: each
// "from|to" (an empty to deletes); the NT names' "\??\" is left out.
std::vector<PendingOperation> PendingOperations(const std::string& value)
{
    std::stringstream parts(value);
    std::vector<std::string> names;
    std::string part;
    while (std::getline(parts, part, '|'))
        names.push_back(part.rfind("\\??\\", 0) == 0 ? part.substr(4) : part);
    std::vector<PendingOperation> operations;
    for (std::size_t i = 0; i + 1 < names.size() || (i < names.size() && i % 2 == 0); i += 2) {
        if (!names[i].empty())
            operations.push_back({names[i], i + 1 < names.size() ? names[i + 1] : std::string()});
    }
    return operations;
}

}  // namespace

MachineState ReadMachine(const MachineLayout& layout)
{
    MachineState state;
    std::error_code error;
    for (const MachineFolder& folder : layout.folders) {
        if (!folder.subfolders) {
            for (const auto& entry : fs::directory_iterator(folder.folder, error))
                AddFile(state, layout, entry, folder.windowsPath + "\\" + entry.path().filename().string(), error);
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder.folder, error)) {
            std::string relative = fs::relative(entry.path(), folder.folder, error).string();
            std::replace(relative.begin(), relative.end(), '/', '\\');
            AddFile(state, layout, entry, folder.windowsPath + "\\" + relative, error);
        }
    }
    state.screensaverProgram = IniValue(ReadText(layout.systemIni), "boot", "SCRNSAVE.EXE");
    for (const MachineRegistryFile& file : layout.registryFiles)
        ReadRegistryFile(file.path, file.hive, state.registry);
    return state;
}

void ReportMachineChanges(const MachineLayout& layout, const MachineState& before, const MachineState& after,
                          TryReport& report)
{
    for (const auto& [path, size] : after.files) {
        auto old = before.files.find(path);
        if (old == before.files.end())
            report.files.push_back({FileChangeKind::Created, path, size, 0});
        else if (old->second != size)
            report.files.push_back({FileChangeKind::Changed, path, size, old->second});
    }
    for (const auto& [path, size] : before.files) {
        if (after.files.count(path) == 0)
            report.files.push_back({FileChangeKind::Removed, path, 0, size});
    }
    if (after.screensaverProgram != before.screensaverProgram)
        report.screensaverProgram = after.screensaverProgram;
    report.screenSaveActive =
        RegistryValue(after.registry, std::string(HIVE_USER) + "Control Panel\\Desktop", "ScreenSaveActive");
    const std::string uninstall = Lower(UNINSTALL_KEY);
    for (const auto& [key, values] : after.registry) {
        if (key.rfind(uninstall, 0) != 0 || before.registry.count(key) != 0)
            continue;
        auto display = values.find("displayname");
        auto command = values.find("uninstallstring");
        report.uninstallEntries.push_back({values.at(KEY_NAME_SLOT).substr(uninstall.size()),
                                           display == values.end() ? "" : display->second,
                                           command == values.end() ? "" : command->second});
    }
    std::string pending = RegistryValue(after.registry, SESSION_MANAGER_KEY, PENDING_RENAMES);
    if (!pending.empty() && pending != RegistryValue(before.registry, SESSION_MANAGER_KEY, PENDING_RENAMES))
        report.pending = PendingOperations(pending);
    report.wininitRenames = IniSection(layout.wininitIni, "Rename");
}
