#include "tools/try/wine.h"

#include "base/bytes.h"
#include "tools/cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t PE_MACHINE_I386 = 0x14C;
constexpr std::uint16_t PE_MACHINE_AMD64 = 0x8664;
constexpr char WINE64_LOADER[] = "/usr/lib/wine/wine64";
constexpr char WINE32_LOADER[] = "/usr/lib/wine/wine";
// The loader of 32-bit programs, which a kernel without 32-bit support
// refuses, and with it 32-bit Wine.
constexpr char LOADER_32BIT[] = "/lib/ld-linux.so.2";

}  // namespace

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

Wine ChooseWine(InstallerTarget target)
{
    // Neither Mono nor Gecko is installed into a prefix: an installer
    // needs neither, and their questions would stop a headless run.
    const std::string overrides = "WINEDLLOVERRIDES=mscoree,mshtml=";
    if (target == InstallerTarget::X64) {
        if (!fs::exists(WINE64_LOADER))
            throw ToolError{"try", "cannot run this x64 installer here: wine64 is not installed "
                                   "(apt-get install wine64)"};
        return Wine{target, WINE64_LOADER, {overrides, std::string("WINELOADER=") + WINE64_LOADER}, "wine64"};
    }
    std::string wine = FindProgram("wine");
    if (wine.empty() || !fs::exists(WINE32_LOADER))
        throw ToolError{"try", "cannot run this x86 installer here: 32-bit Wine is not installed "
                               "(dpkg --add-architecture i386; apt-get install wine wine32:i386)"};
    if (RunProgramWith({.path = LOADER_32BIT, .argv = {LOADER_32BIT, "--version"}}) != 0)
        throw ToolError{"try", "cannot run this x86 installer here: this machine's kernel does not run "
                               "32-bit programs, and with them 32-bit Wine; build the installer with "
                               "Target = x64 to try it under wine64"};
    return Wine{target, wine, {overrides, "WINEARCH=win32"}, "32-bit Wine"};
}

ProgramStart WineStart(const Wine& wine, const fs::path& prefix, const std::string& debug,
                       const std::vector<std::string>& arguments)
{
    ProgramStart start;
    start.path = wine.loader;
    start.argv = {wine.loader};
    start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
    // Without DISPLAY Wine shows nothing (the prefix's graphics driver is
    // the null one anyway).
    start.environment = {"DISPLAY", "WINEPREFIX=" + prefix.string(), "WINEDEBUG=" + debug};
    start.environment.insert(start.environment.end(), wine.environment.begin(), wine.environment.end());
    return start;
}

int RunWineServer(const fs::path& prefix, const std::string& option)
{
    return RunProgramWith({.path = FindProgram("wineserver"),
                           .argv = {"wineserver", option},
                           .environment = {"WINEPREFIX=" + prefix.string()}});
}

void RemoveServerFolder(const fs::path& prefix)
{
    struct stat info;
    if (stat(prefix.c_str(), &info) != 0)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error)
        return;
    for (const auto& entry : fs::directory_iterator(temporary, error)) {
        std::string folder = entry.path().filename().string();
        if (folder.rfind("wine-", 0) != 0 && folder.rfind(".wine-", 0) != 0)
            continue;
        std::error_code ignored;
        if (fs::remove_all(entry.path() / name, ignored) > 0)
            fs::remove(entry.path(), ignored);  // only when empty
    }
}
