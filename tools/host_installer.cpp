#include "tools/host_installer.h"

#include <cstdlib>
#include <system_error>

#ifndef SAVERPACK_LIBEXEC_FROM_BIN
#define SAVERPACK_LIBEXEC_FROM_BIN "../libexec/saverpack"
#endif

namespace fs = std::filesystem;

fs::path HostInstallerProgram()
{
    if (const char* named = std::getenv("SAVERPACK_HOST_INSTALLER"); named != nullptr && named[0] != '\0')
        return named;
    // The tool's own file, with its links resolved: a link to an installed
    // tool still finds the libexec folder of the installation.
    std::error_code error;
    fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    // The installed layout first: the folder of a tool in /usr/bin may hold
    // some other program named "installer".
    fs::path installed = (folder / SAVERPACK_LIBEXEC_FROM_BIN / "installer").lexically_normal();
    if (fs::is_regular_file(installed, error))
        return installed;
    fs::path beside = folder / "installer";
    if (fs::is_regular_file(beside, error))
        return beside;
    return installed;
}
