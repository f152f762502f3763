// Where the host build of the installer program lies, which `try --host`
// runs in place of an installer file's Windows program.
#pragma once

#include <filesystem>

// $SAVERPACK_HOST_INSTALLER when set; else the installed program, in
// libexec/saverpack/ as seen from the tool's own folder (bin/), when it
// is there; else "installer" beside the tool, as in a build folder. The
// last is returned even when missing, as the place to name in an error.
std::filesystem::path HostInstallerProgram();
