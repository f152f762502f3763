// saverpack try: runs an installer file under Wine in a throwaway prefix
// and reports what a person would have seen and what the installer did to
// the machine.
//
// The prefix is a copy of a template made once per target (x86: 32-bit
// Wine, x64: wine64) in the cache folder ($SAVERPACK_TRY_CACHE, else
// $XDG_CACHE_HOME/saverpack, else ~/.cache/saverpack): headless (Wine's
// null graphics driver), the screensaver switched off, and ".txt" opened
// with Notepad, so that a README's finishing action has an association to
// use. The end-to-end driver, a Windows program built into the tool beside
// the installer programs, starts the installer, answers its message boxes
// from --answers and writes the transcript of what was shown. Then the
// prefix's server is ended, which writes the registry to its files, and the
// machine is compared with the template: files in the Windows and the
// temporary directories, system.ini, the screensaver switch, uninstall
// entries, pending renames, and the programs that the installer started
// (from Wine's process trace).
#include "base/bytes.h"
#include "tools/commands.h"
#include "tools/installer_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int TRY_TIMEOUT_SECONDS = 120;
constexpr std::uint16_t PE_MACHINE_I386 = 0x14C;
constexpr std::uint16_t PE_MACHINE_AMD64 = 0x8664;
inline constexpr char TRY_FOLDER[] = "saverpack-try";

struct Wine {
    InstallerTarget target;
    std::string loader;       // the wine command
    std::string environment;  // "NAME=value ..." for env(1), without WINEPREFIX
    std::string name;         // as told to the user
};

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

// Runs a shell command; returns its exit status (128 + signal when killed).
int Shell(const std::string& command)
{
    int raw = std::system(command.c_str());
    if (raw == -1)
        throw ToolError{"try", "cannot run a shell: " + DescribeErrno()};
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

bool HaveCommand(const std::string& name)
{
    return Shell("command -v " + Quote(name) + " >/dev/null 2>&1") == 0;
}

InstallerTarget TargetOfProgram(const ByteVector& file, const std::string& name)
{
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z')
        throw ToolError{name, "not a Windows program"};
    std::size_t pe = ReadLe32(&file[0x3C]);
    if (pe + 6 > file.size() || std::memcmp(&file[pe], "PE\0\0", 4) != 0)
        throw ToolError{name, "not a Windows program (no PE header)"};
    std::uint16_t machine = ReadLe16(&file[pe + 4]);
    if (machine == PE_MACHINE_I386)
        return InstallerTarget::X86;
    if (machine == PE_MACHINE_AMD64)
        return InstallerTarget::X64;
    throw ToolError{name, "a Windows program for a processor that Wine does not run here"};
}

// Which Wine runs programs of the target on this machine, or why none does.
Wine ChooseWine(InstallerTarget target)
{
    const std::string common = "WINEDLLOVERRIDES='mscoree,mshtml=' ";
    if (target == InstallerTarget::X64) {
        const char* loader = "/usr/lib/wine/wine64";
        if (!fs::exists(loader))
            throw ToolError{"try", "cannot run this x64 installer here: wine64 is not installed "
                                   "(apt-get install wine64)"};
        return Wine{target, loader, common + "WINELOADER=" + loader, "wine64"};
    }
    if (!HaveCommand("wine") || !fs::exists("/usr/lib/wine/wine"))
        throw ToolError{"try", "cannot run this x86 installer here: 32-bit Wine is not installed "
                               "(dpkg --add-architecture i386; apt-get install wine wine32:i386)"};
    // A kernel without 32-bit support refuses the 32-bit loader itself.
    if (Shell("/lib/ld-linux.so.2 --version >/dev/null 2>&1") != 0)
        throw ToolError{"try", "cannot run this x86 installer here: this machine's kernel does not run "
                               "32-bit programs, and with them 32-bit Wine; build the installer with "
                               "Target = x64 to try it under wine64"};
    return Wine{target, "wine", common + "WINEARCH=win32", "32-bit Wine"};
}

fs::path CacheFolder()
{
    if (const char* chosen = std::getenv("SAVERPACK_TRY_CACHE"); chosen != nullptr && *chosen != 0)
        return chosen;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != 0)
        return fs::path(cache) / "saverpack";
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
        return fs::path(home) / ".cache" / "saverpack";
    return fs::temp_directory_path() / "saverpack-cache";
}

std::string WineCommand(const Wine& wine, const fs::path& prefix, const std::string& debug,
                        const std::string& arguments)
{
    return "env -u DISPLAY WINEPREFIX=" + Quote(prefix.string()) + " WINEDEBUG=" + debug + " " +
           wine.environment + " " + wine.loader + " " + arguments;
}

std::string ServerCommand(const fs::path& prefix, const std::string& arguments)
{
    return "env WINEPREFIX=" + Quote(prefix.string()) + " wineserver " + arguments + " >/dev/null 2>&1";
}

// Makes the template prefix of the target once; a lock keeps two runs from
// making it at the same time.
fs::path TemplatePrefix(const Wine& wine)
{
    fs::path cache = CacheFolder();
    std::error_code error;
    fs::create_directories(cache, error);
    if (error)
        throw ToolError{cache.string(), "cannot make the cache folder: " + error.message()};
    fs::path prefix = cache / (wine.target == InstallerTarget::X64 ? "wine-x64" : "wine-x86");
    fs::path ready = prefix / ".saverpack-ready";
    if (fs::exists(ready))
        return prefix;
    std::fprintf(stderr, "saverpack: try: making a %s prefix in %s (once, about half a minute)\n",
                 wine.name.c_str(), prefix.string().c_str());
    std::string quiet = " >/dev/null 2>&1";
    std::string script =
        "exec 9>" + Quote(prefix.string() + ".lock") + " && flock 9 && " +
        "if [ ! -f " + Quote(ready.string()) + " ]; then rm -rf " + Quote(prefix.string()) + " && " +
        WineCommand(wine, prefix, "-all", "wineboot -i") + quiet + " ; " + ServerCommand(prefix, "-w") + " ; " +
        WineCommand(wine, prefix, "-all", "reg add 'HKCU\\Software\\Wine\\Drivers' /v Graphics /d null /f") + quiet +
        " && " +
        WineCommand(wine, prefix, "-all", "reg add 'HKCU\\Control Panel\\Desktop' /v ScreenSaveActive /d 0 /f") +
        quiet + " && " + WineCommand(wine, prefix, "-all", "reg add 'HKCR\\.txt' /ve /d txtfile /f") + quiet +
        " && " +
        WineCommand(wine, prefix, "-all",
                    "reg add 'HKCR\\txtfile\\shell\\open\\command' /ve /t REG_EXPAND_SZ "
                    "/d '%SystemRoot%\\system32\\notepad.exe %1' /f") +
        quiet + " && " + ServerCommand(prefix, "-k") + " ; " + ServerCommand(prefix, "-w") + " ; touch " +
        Quote(ready.string()) + " ; fi";
    Shell("bash -c " + Quote(script));
    if (!fs::exists(ready))
        throw ToolError{"try", "could not make a Wine prefix in " + prefix.string()};
    return prefix;
}

// ---- the machine before and after ----------------------------------------

using FileSizes = std::map<std::string, std::uintmax_t>;

// Files of the Windows directory (its own files, not its subfolders) and
// of every user's temporary directory, by their Windows path.
FileSizes SnapshotFiles(const fs::path& prefix)
{
    FileSizes files;
    std::error_code error;
    fs::path windows = prefix / "drive_c" / "windows";
    for (const auto& entry : fs::directory_iterator(windows, error)) {
        if (entry.is_regular_file(error))
            files["C:\\windows\\" + entry.path().filename().string()] = entry.file_size(error);
    }
    for (const auto& user : fs::directory_iterator(prefix / "drive_c" / "users", error)) {
        fs::path temp = user.path() / "Temp";
        if (!fs::is_directory(temp, error))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(temp, error)) {
            if (!entry.is_regular_file(error))
                continue;
            std::string relative = fs::relative(entry.path(), prefix / "drive_c", error).string();
            std::replace(relative.begin(), relative.end(), '/', '\\');
            files["C:\\" + relative] = entry.file_size(error);
        }
    }
    return files;
}

// A registry file as Wine writes it: key -> (value name -> text). Only
// string values (plain, str(2), str(7)) are kept; key names are folded to
// lower case for lookups, and a multi-string's parts are joined with '|'.
// The key's name as written is kept under KEY_NAME_SLOT, which no value
// name can be.
using RegistryKeys = std::map<std::string, std::map<std::string, std::string>>;
inline constexpr char KEY_NAME_SLOT[] = "\\key";

std::string Lower(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// Reads the quoted string that starts at text[at] (the opening quote);
// leaves at after the closing quote.
std::string Unquote(const std::string& text, std::size_t& at)
{
    std::string out;
    ++at;
    while (at < text.size() && text[at] != '"') {
        char c = text[at++];
        if (c == '\\' && at < text.size()) {
            char e = text[at++];
            switch (e) {
            case '0': out += '|'; break;
            case 'n': out += '\n'; break;
            case 'x': {
                unsigned value = 0;
                int digits = 0;
                while (at < text.size() && digits < 4 && std::isxdigit(static_cast<unsigned char>(text[at]))) {
                    value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, text[at]), nullptr, 16));
                    ++at;
                    ++digits;
                }
                out += value < 0x80 ? static_cast<char>(value) : '?';
                break;
            }
            default: out += e; break;
            }
        } else {
            out += c;
        }
    }
    ++at;
    return out;
}

RegistryKeys ReadRegistryFile(const fs::path& path)
{
    RegistryKeys keys;
    std::istringstream in(ReadText(path));
    std::string line;
    std::map<std::string, std::string>* key = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            std::size_t close = line.find("] ");
            if (close == std::string::npos)
                close = line.rfind(']');
            std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            std::string plain;
            for (std::size_t i = 0; i < name.size(); ++i) {
                if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '\\')
                    ++i;
                plain += name[i];
            }
            key = &keys[Lower(plain)];
            (*key)[KEY_NAME_SLOT] = plain;
            continue;
        }
        if (key == nullptr || line.empty() || (line[0] != '"' && line[0] != '@'))
            continue;
        std::size_t at = 0;
        std::string valueName = line[0] == '@' ? std::string() : Unquote(line, at);
        if (line[0] == '@')
            at = 1;
        if (at >= line.size() || line[at] != '=')
            continue;
        ++at;
        if (line.compare(at, 4, "str(") == 0) {
            at = line.find(':', at);
            if (at == std::string::npos)
                continue;
            ++at;
        }
        if (at < line.size() && line[at] == '"')
            (*key)[Lower(valueName)] = Unquote(line, at);
    }
    return keys;
}

std::string RegistryValue(const RegistryKeys& keys, const std::string& key, const std::string& value)
{
    auto k = keys.find(Lower(key));
    if (k == keys.end())
        return {};
    auto v = k->second.find(Lower(value));
    return v == k->second.end() ? std::string() : v->second;
}

std::string IniSection(const fs::path& path, const std::string& section)
{
    std::istringstream in(ReadText(path));
    std::string line;
    std::string lines;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inside = Lower(line) == "[" + Lower(section) + "]";
            continue;
        }
        if (inside && !line.empty())
            lines += "  " + line + "\n";
    }
    return lines;
}

// The command lines of the programs started in the prefix, from Wine's
// process trace, leaving out the driver, the installer itself and Wine's
// own programs.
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
        std::string text = Unquote(line, quote);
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

// ---- the run ------------------------------------------------------------

struct RunResult {
    std::string transcript;  // what the driver recorded, or empty
    int exitCode = -1;
    std::string trace;       // Wine's process trace
    bool timedOut = false;
};

void CheckAnswers(const std::string& answers)
{
    std::stringstream in(answers);
    std::string answer;
    while (std::getline(in, answer, ',')) {
        if (answer != "yes" && answer != "no" && answer != "ok")
            throw UsageError{"--answers takes yes, no and ok, separated by commas; not '" + answer + "'"};
    }
}

// The driver's command line: where to write the transcript, the answers to
// give the message boxes in order ("-" for none), the installer to start,
// and how long to wait for it.
std::string DriverCommandLine(const std::string& driver, const std::string& installer, const std::string& answers,
                              const std::string& transcript)
{
    return Quote(driver) + " " + Quote(transcript) + " " + Quote(answers.empty() ? "-" : answers) + " " +
           Quote(installer) + " " + std::to_string(TRY_TIMEOUT_SECONDS - 10);
}

RunResult RunInstallerFile(const Wine& wine, const fs::path& prefix, const std::string& windowsPath,
                       const std::string& answers, const fs::path& work)
{
    RunResult result;
    fs::path trace = work / "trace.txt";
    fs::path transcript = work / "transcript.txt";
    const std::uint8_t* driver = nullptr;
    std::size_t driverSize = 0;
    std::string command;
    if (BuiltInDriver(wine.target, driver, driverSize)) {
        fs::path driverPath = prefix / "drive_c" / TRY_FOLDER / "saverpack-driver.exe";
        std::ofstream out(driverPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(driver), static_cast<std::streamsize>(driverSize));
        out.close();
        std::string windowsTranscript = std::string("C:\\") + TRY_FOLDER + "\\transcript.txt";
        command = DriverCommandLine(std::string("C:\\") + TRY_FOLDER + "\\saverpack-driver.exe", windowsPath,
                                    answers, windowsTranscript);
    } else {
        command = Quote(windowsPath);
    }
    int status = Shell("cd " + Quote((prefix / "drive_c").string()) + " && timeout " +
                       std::to_string(TRY_TIMEOUT_SECONDS) + " " +
                       WineCommand(wine, prefix, "-all,trace+process", command) + " >/dev/null 2>" +
                       Quote(trace.string()) + " </dev/null");
    result.timedOut = status == 124;
    result.exitCode = status;
    result.trace = ReadText(trace);
    fs::path written = prefix / "drive_c" / TRY_FOLDER / "transcript.txt";
    if (fs::exists(written))
        result.transcript = ReadText(written);
    return result;
}

void PrintSection(const char* title)
{
    Printf("-- %s\n", title);
}

}  // namespace

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string IniValue(const std::string& text, const std::string& section, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inside = Lower(line) == "[" + Lower(section) + "]";
            continue;
        }
        std::size_t equals = line.find('=');
        if (inside && equals != std::string::npos && Lower(line.substr(0, equals)) == Lower(key))
            return line.substr(equals + 1);
    }
    return {};
}

std::string TryFolder(const std::string& keep, const std::string& what)
{
    std::error_code error;
    if (!keep.empty()) {
        fs::path folder = fs::absolute(keep);
        if (fs::exists(folder) && !fs::is_empty(folder, error))
            throw ToolError{keep, "exists and is not empty: --keep needs a new folder for the " + what};
        return folder.string();
    }
    std::string pattern = (fs::temp_directory_path() / "saverpack-try-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw ToolError{"try", "cannot make a temporary folder: " + DescribeErrno()};
    return buffer.data();
}

int RunTry(Args& args)
{
    std::string answers;
    std::string keep;
    TakeValueOption(args, "answers", answers);
    if (!TakeValueOption(args, "keep", keep))
        TakeSeparateValue(args, "--keep", keep);
    bool host = TakeFlag(args, "host");
    ExpectOperands(args, 1, 1);
    CheckAnswers(answers);
    const std::string& name = args[0];
    if (host)
        return TryOnHost(name, name, answers, keep);
    ByteVector file = ReadWholeInput(name);
    InstallerTarget target = TargetOfProgram(file, name);
    // Where no Wine can run the file, the host build of the installer can.
    Wine wine;
    try {
        wine = ChooseWine(target);
    } catch (const ToolError& noWine) {
        Printf("saverpack try: %s: %s; trying it on the host instead\n", noWine.what.c_str(),
               noWine.why.c_str());
        return TryOnHost(name, name, answers, keep);
    }
    fs::path templatePrefix = TemplatePrefix(wine);

    // The throwaway prefix: a copy of the template.
    std::error_code error;
    fs::path prefix = TryFolder(keep, "prefix");
    struct Cleanup {
        fs::path prefix;
        bool keep;
        ~Cleanup()
        {
            Shell(ServerCommand(prefix, "-k"));
            if (!keep) {
                std::error_code ignored;
                fs::remove_all(prefix, ignored);
            }
        }
    } cleanup{prefix, !keep.empty()};
    if (Shell("mkdir -p " + Quote(prefix.string()) + " && cp -a " + Quote(templatePrefix.string() + "/.") + " " +
              Quote(prefix.string())) != 0)
        throw ToolError{"try", "cannot copy the template prefix to " + prefix.string()};
    fs::remove(prefix / ".saverpack-ready", error);
    fs::create_directories(prefix / "drive_c" / TRY_FOLDER, error);
    std::string baseName = fs::path(name).filename().string();
    std::string windowsPath = std::string("C:\\") + TRY_FOLDER + "\\" + baseName;
    {
        std::ofstream out(prefix / "drive_c" / TRY_FOLDER / baseName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out)
            throw ToolError{"try", "cannot copy the installer into the prefix"};
    }

    FileSizes before = SnapshotFiles(prefix);
    RegistryKeys machineBefore = ReadRegistryFile(prefix / "system.reg");
    std::string activeBefore = IniValue(ReadText(prefix / "drive_c" / "windows" / "system.ini"), "boot", "SCRNSAVE.EXE");

    Printf("saverpack try: %s (%s) under %s\n", name.c_str(),
                target == InstallerTarget::X64 ? "x64" : "x86", wine.name.c_str());
    std::fflush(stdout);
    RunResult run = RunInstallerFile(wine, prefix, windowsPath, answers, prefix);
    // Ending the server ends what the installer started and writes the
    // registry to the prefix's files.
    Shell(ServerCommand(prefix, "-k"));
    Shell(ServerCommand(prefix, "-w"));

    PrintSection("what a person would have seen");
    if (!run.transcript.empty()) {
        std::istringstream lines(run.transcript);
        std::string line;
        while (std::getline(lines, line))
            Printf("  %s\n", line.c_str());
    } else {
        Printf("  (this saverpack carries no end-to-end driver: boxes were not recorded)\n");
    }
    if (run.timedOut)
        Printf("  the run did not end within %d seconds and was stopped\n", TRY_TIMEOUT_SECONDS);

    PrintSection("what it did to the machine");
    FileSizes after = SnapshotFiles(prefix);
    int changes = 0;
    for (const auto& [path, size] : after) {
        auto old = before.find(path);
        if (old == before.end())
            Printf("  created  %s (%ju bytes)\n", path.c_str(), size);
        else if (old->second != size)
            Printf("  changed  %s (%ju bytes, was %ju)\n", path.c_str(), size, old->second);
        else
            continue;
        ++changes;
    }
    for (const auto& [path, size] : before) {
        if (after.count(path) == 0 && path.find(TRY_FOLDER) == std::string::npos) {
            Printf("  removed  %s\n", path.c_str());
            ++changes;
        }
    }
    if (changes == 0)
        Printf("  no file created, changed or removed in the Windows and temporary directories\n");
    std::string active = IniValue(ReadText(prefix / "drive_c" / "windows" / "system.ini"), "boot", "SCRNSAVE.EXE");
    if (active != activeBefore)
        Printf("  system.ini [boot] SCRNSAVE.EXE=%s\n", active.c_str());
    RegistryKeys user = ReadRegistryFile(prefix / "user.reg");
    std::string saverActive = RegistryValue(user, "Control Panel\\Desktop", "ScreenSaveActive");
    Printf("  screensaver %s (ScreenSaveActive=%s)\n", saverActive == "1" ? "switched on" : "off",
                saverActive.c_str());
    RegistryKeys machine = ReadRegistryFile(prefix / "system.reg");
    const std::string uninstall = Lower("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
    for (const auto& [key, values] : machine) {
        if (key.rfind(uninstall, 0) != 0 || machineBefore.count(key) != 0)
            continue;
        auto display = values.find("displayname");
        auto command = values.find("uninstallstring");
        Printf("  uninstall entry \"%s\": DisplayName \"%s\", UninstallString \"%s\"\n",
                    values.at(KEY_NAME_SLOT).substr(uninstall.size()).c_str(), display == values.end() ? "" : display->second.c_str(),
                    command == values.end() ? "" : command->second.c_str());
    }
    for (const std::string& started : StartedPrograms(run.trace, baseName))
        Printf("  started  %s\n", started.c_str());
    std::string pending = RegistryValue(machine, "System\\CurrentControlSet\\Control\\Session Manager",
                                        "PendingFileRenameOperations");
    if (!pending.empty() &&
        pending != RegistryValue(machineBefore, "System\\CurrentControlSet\\Control\\Session Manager",
                                 "PendingFileRenameOperations")) {
        std::stringstream parts(pending);
        std::vector<std::string> names;
        std::string part;
        while (std::getline(parts, part, '|'))
            names.push_back(part.rfind("\\??\\", 0) == 0 ? part.substr(4) : part);
        for (std::size_t i = 0; i + 1 < names.size() || (i < names.size() && i % 2 == 0); i += 2) {
            std::string to = i + 1 < names.size() ? names[i + 1] : std::string();
            if (names[i].empty())
                continue;
            if (to.empty())
                Printf("  pending  delete %s at the next start of Windows\n", names[i].c_str());
            else
                Printf("  pending  rename %s to %s at the next start of Windows\n", names[i].c_str(), to.c_str());
        }
    }
    std::string wininit = IniSection(prefix / "drive_c" / "windows" / "wininit.ini", "Rename");
    if (!wininit.empty())
        Printf("  pending  wininit.ini [Rename]:\n%s", wininit.c_str());
    if (!run.timedOut && run.transcript.empty())
        Printf("  exit code %d\n", run.exitCode);
    if (!keep.empty())
        Printf("-- the prefix is kept in %s (WINEPREFIX=%s)\n", prefix.string().c_str(), prefix.string().c_str());
    std::fflush(stdout);
    return run.timedOut ? 1 : 0;
}
