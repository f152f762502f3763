// saverpack try --host: runs an installer file on this machine, without
// Wine, and reports what a person would have seen and what the installer
// did to the machine.
//
// The host build of the installer program (the file "installer" beside
// this saverpack, or $SAVERPACK_HOST_INSTALLER) takes the place of the
// file's own Windows program: the file's settings are written into a copy
// of it, and the sandbox names the installer file as the running program's
// file (ProgramFile= in machine.ini), so that the installer opens the
// file's own glue archive as on Windows. The sandbox (hostwin/core/machine.h)
// is a throwaway folder with C:\WINDOWS and C:\WINDOWS\TEMP; its
// transcript holds the boxes, the dialog, the programs started and the
// files made; afterwards its drive, system.ini and registry file are read.
#include "tools/commands.h"
#include "tools/installer_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int HOST_TIMEOUT_SECONDS = 120;
inline constexpr char TRY_FOLDER[] = "saverpack-try";

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

void WriteBytes(const fs::path& path, const ByteVector& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw ToolError{path.string(), "cannot write"};
}

fs::path HostInstaller()
{
    if (const char* named = std::getenv("SAVERPACK_HOST_INSTALLER"); named != nullptr && named[0] != '\0')
        return named;
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path() / "installer";
}

}  // namespace

int TryOnHost(const std::string& name, const std::string& path, const std::string& answers,
              const std::string& keep)
{
    ByteVector file = ReadWholeInput(path);
    std::size_t begin = 0;
    std::size_t end = 0;
    ProgramRange(path, file.size(), begin, end);
    InstallerSettings settings = ReadSettingsBlock(file, FindSettingsBlock(file, begin, end, name));

    fs::path program = HostInstaller();
    std::error_code error;
    if (!fs::exists(program, error))
        throw ToolError{"try", "no host build of the installer at " + program.string() +
                                   " (build the native configuration, or set SAVERPACK_HOST_INSTALLER)"};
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
    WriteBytes(sandbox / "c" / TRY_FOLDER / baseName, file);
    fs::path runner = sandbox / "installer";
    WriteBytes(runner, image);
    fs::permissions(runner, fs::perms::owner_all, fs::perm_options::add);
    {
        std::ofstream ini(sandbox / "machine.ini", std::ios::binary);
        ini << "[Machine]\r\nAnswers=" << (answers.empty() ? "-" : answers) << "\r\nProgramFile=C:\\"
            << TRY_FOLDER << "\\" << baseName << "\r\n";
    }

    Printf("saverpack try: %s on the host (the host build of the installer, in a sandbox)\n",
                name.c_str());
    std::fflush(stdout);
    std::string command = "cd " + Quote((sandbox / "c" / TRY_FOLDER).string()) + " && HOSTWIN_SANDBOX=" +
                          Quote(sandbox.string()) + " timeout " + std::to_string(HOST_TIMEOUT_SECONDS) +
                          " " + Quote(runner.string()) + " </dev/null >/dev/null 2>&1";
    int raw = std::system(command.c_str());
    int status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;

    Printf("-- what a person would have seen\n");
    std::istringstream lines(ReadText(sandbox / "transcript.txt"));
    std::string line;
    std::string started;
    std::string files;
    // The host sees every move of the bar: shown as one line per dialog.
    std::string firstPosition;
    std::string lastPosition;
    int positions = 0;
    auto showBar = [&]() {
        if (positions > 0)
            Printf("  progress %s .. %s (%d positions)\n", firstPosition.c_str(), lastPosition.c_str(),
                        positions);
        positions = 0;
    };
    while (std::getline(lines, line)) {
        if (line.rfind("progress ", 0) == 0) {
            lastPosition = line.substr(9);
            if (positions++ == 0)
                firstPosition = lastPosition;
            continue;
        }
        if (line.rfind("box ", 0) == 0 || line.rfind("dialog", 0) == 0) {
            if (line.rfind("dialog title", 0) != 0)
                showBar();
            Printf("  %s\n", line.c_str());
        }
        else if (line.rfind("WinExec ", 0) == 0)
            started += "  started  " + line.substr(line.find(": ") + 2) + "\n";
        else if (line.rfind("file ", 0) == 0)
            files += "  " + line.substr(5) + "\n";
    }
    showBar();
    if (status == 124)
        Printf("  the run did not end within %d seconds and was stopped\n", HOST_TIMEOUT_SECONDS);
    else
        Printf("  exit %d\n", status);

    Printf("-- what it did to the machine\n");
    Printf("%s", files.empty() ? "  no file created or deleted\n" : files.c_str());
    std::string system = ReadText(sandbox / "c" / "WINDOWS" / "system.ini");
    std::string active = IniValue(system, "boot", "SCRNSAVE.EXE");
    if (!active.empty())
        Printf("  system.ini [boot] SCRNSAVE.EXE=%s\n", active.c_str());
    std::string registry = ReadText(sandbox / "registry.reg");
    bool on = registry.find("\"ScreenSaveActive\"=\"1\"") != std::string::npos;
    Printf("  screensaver %s\n", on ? "switched on" : "not switched on");
    std::istringstream keys(registry);
    std::string key;
    while (std::getline(keys, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 2 && line[0] == '[')
            key = line.substr(1, line.size() - 2);
        else if (!line.empty() &&
                 (key.find("\\UnInstall\\") != std::string::npos || key.find("\\Uninstall\\") != std::string::npos))
            Printf("  uninstall entry %s: %s\n", key.substr(key.rfind('\\') + 1).c_str(), line.c_str());
    }
    Printf("%s", started.c_str());
    if (!keep.empty())
        Printf("-- the sandbox is kept in %s\n", sandbox.string().c_str());
    return status == 0 ? 0 : 1;
}
