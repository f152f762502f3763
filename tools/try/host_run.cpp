#include "tools/try/host_run.h"

#include "platform/process.h"
#include "tools/cli.h"
#include "tools/host_installer.h"
#include "tools/installer_file.h"
#include "tools/try/machine.h"
#include "tools/try/text_files.h"
#include "tools/try/try_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int HOST_TIMEOUT_SECONDS = 120;

// The registry of the prepared machine, as the Wine template prefix has
// it: the screensaver switched off, and ".txt" opened with Notepad (the
// command an expandable string, 0-terminated, in REGEDIT4's hex(2) form).
std::string PreparedRegistry()
{
    std::string command = "%SystemRoot%\\system32\\notepad.exe %1";
    std::string hex;
    for (std::size_t i = 0; i <= command.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(command.c_str()[i]));
        hex += (i == 0 ? "" : ",") + std::string(pair);
    }
    return "REGEDIT4\r\n\r\n"
           "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"ScreenSaveActive\"=\"0\"\r\n\r\n"
           "[HKEY_CLASSES_ROOT\\.txt]\r\n@=\"txtfile\"\r\n\r\n"
           "[HKEY_CLASSES_ROOT\\txtfile\\shell\\open\\command]\r\n@=hex(2):" +
           hex + "\r\n\r\n";
}

void WriteBytes(const fs::path& path, const ByteVector& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw ToolError{path.string(), "cannot write"};
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw ToolError{path.string(), "cannot write"};
}

// The sandbox's Windows directory (its own files) and temporary directory
// (with its subfolders), system.ini, wininit.ini and registry file.
MachineLayout SandboxLayout(const fs::path& sandbox)
{
    fs::path windows = sandbox / "c" / "WINDOWS";
    MachineLayout layout;
    layout.folders = {{windows, "C:\\WINDOWS", false}, {windows / "TEMP", "C:\\WINDOWS\\TEMP", true}};
    layout.systemIni = windows / "system.ini";
    layout.wininitIni = windows / "wininit.ini";
    layout.registryFiles = {{sandbox / "registry.reg", ""}};
    return layout;
}

// What a person would have seen, from the sandbox's transcript, in the
// driver's words (the program's start, boxes, the dialog and its bar,
// how it ended); the programs started come from its WinExec lines.
void ReadTranscript(const fs::path& sandbox, const std::string& windowsPath, int status, TryReport& report)
{
    report.events.push_back("start " + windowsPath);
    std::istringstream lines(ReadText(sandbox / "transcript.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("box ", 0) == 0 || line.rfind("dialog", 0) == 0 || line.rfind("progress ", 0) == 0)
            report.events.push_back(line);
        else if (line.rfind("WinExec ", 0) == 0)
            report.started.push_back(line.substr(line.find(": ") + 2));
    }
    if (!report.timedOut)
        report.events.push_back("exit " + std::to_string(status));
}

}  // namespace

void TryOnHost(const std::string& name, const std::string& path, const TryOptions& options, TryReport& report)
{
    const std::string& answers = options.answers;
    const std::string& keep = options.keep;
    ByteVector file = ReadWholeInput(path);
    std::size_t begin = 0;
    std::size_t end = 0;
    ProgramRange(path, file.size(), begin, end);
    InstallerSettings settings = ReadSettingsBlock(file, FindSettingsBlock(file, begin, end, name));

    fs::path program = HostInstallerProgram();
    std::error_code error;
    if (!fs::exists(program, error))
        throw ToolError{"try", "no host build of the installer at " + program.string() +
                                   " (install saverpack with it, build the native configuration, or set SAVERPACK_HOST_INSTALLER)"};
    ByteVector image = ReadWholeInput(program.string());
    WriteSettingsBlock(image, FindSettingsBlock(image, 0, image.size(), program.string()), settings);

    fs::path sandbox = TryFolder(keep, "sandbox");
    struct Cleanup {
        fs::path sandbox;
        bool keep;
        ~Cleanup()
        {
            std::error_code ignored;
            if (!keep)
                fs::remove_all(sandbox, ignored);
        }
    } cleanup{sandbox, !keep.empty()};
    fs::create_directories(sandbox / "c" / "WINDOWS" / "TEMP");
    fs::create_directories(sandbox / "c" / TRY_FOLDER);
    std::string baseName = fs::path(name).filename().string();
    std::string windowsPath = std::string("C:\\") + TRY_FOLDER + "\\" + baseName;
    WriteBytes(sandbox / "c" / TRY_FOLDER / baseName, file);
    fs::path runner = sandbox / "installer";
    WriteBytes(runner, image);
    fs::permissions(runner, fs::perms::owner_all, fs::perm_options::add);
    WriteText(sandbox / "machine.ini",
              "[Machine]\r\nAnswers=" + (answers.empty() ? std::string("-") : answers) + "\r\nProgramFile=" +
                  windowsPath + "\r\n");
    WriteText(sandbox / "registry.reg", PreparedRegistry());

    MachineLayout layout = SandboxLayout(sandbox);
    MachineState before = ReadMachine(layout);
    report.side = TrySide::Host;
    report.heading = name + " on the host (the host build of the installer, in a sandbox)" +
                     (options.silent ? ", silently (/S)" : "");
    PrintReportHeading(report, options.json);
    ProgramStart start{.path = runner.string(),
                       .argv = options.silent ? std::vector<std::string>{runner.string(), "/S"}
                                              : std::vector<std::string>{runner.string()},
                       .environment = {"HOSTWIN_SANDBOX=" + sandbox.string()},
                       .folder = (sandbox / "c" / TRY_FOLDER).string()};
    start.timeLimitSeconds = HOST_TIMEOUT_SECONDS;
    int status = RunProgramWith(start);
    StopWhenInterrupted();
    report.timedOut = status == PROGRAM_TIMED_OUT;
    report.timeLimitSeconds = HOST_TIMEOUT_SECONDS;
    ReadTranscript(sandbox, windowsPath, status, report);
    ReportMachineChanges(layout, before, ReadMachine(layout), report);
    if (!keep.empty())
        report.keptFolder = sandbox.string();
}
