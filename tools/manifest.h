// The manifest of `saverpack build`: a small INI file that an installer
// author writes by hand, and what it says once read and checked.
//
//   [settings]   one key per settings field, by the field's exact name, plus
//                Target = x86 | x64
//   [payload]    ROLE = PATH (relative to the manifest's folder),
//                ROLE.name = ENTRY, ROLE.storage = compressed | stored | xor:K
//   [program]    optional: Icon = PATH (an .ico file, relative to the
//                manifest's folder), ProductName, CompanyName,
//                FileDescription, LegalCopyright (texts), FileVersion and
//                ProductVersion (four numbers A.B.C.D of 0 to 65535): the
//                program's icon and version information
//                (tools/program_identity.h)
//   [signing]    optional: cert = PATH, key = PATH (relative to the
//                manifest's folder), timestamp = URL; the built file is
//                then signed with osslsigncode (tools/signing.h)
//
// Lines are "key = value"; blank lines and lines starting with ';' or '#'
// are skipped; a value may be put in double quotes to keep spaces at its
// ends. There are no inline comments: a text may hold ';' or '#'.
//
// ReadManifest checks everything before anything is written: every problem
// becomes one line "MANIFEST:LINE: FIELD: what is wrong", and a manifest
// with any problem yields no Manifest at all.
#pragma once

#include "installer/contract.h"
#include "installer/settings.h"
#include "tools/program_identity.h"
#include "tools/signing.h"

#include <cstdint>
#include <string>
#include <vector>

enum class InstallerTarget { X86, X64 };

enum class EntryStorage { Compressed, Stored, Xor };

// One payload file of the installer.
struct PayloadEntry {
    std::string role;       // "saver", "data", ... as written in [payload]
    std::string path;       // the file, resolved against the manifest's folder
    std::string entryName;  // the archive entry name
    EntryStorage storage = EntryStorage::Compressed;
    std::uint8_t xorKey = 0;     // for EntryStorage::Xor, 1..255
    std::int64_t size = 0;       // the file's size when it was checked
    std::string aliasOf;         // entry name of an earlier entry with the same file and storage
};

struct Manifest {
    InstallerTarget target = InstallerTarget::X86;
    // The settings record, plain; ProgressTotal already holds its default
    // when the manifest leaves it out.
    InstallerSettings settings{};
    bool progressTotalGiven = false;
    // In the order the installer file stores them.
    std::vector<PayloadEntry> entries;
    // The author's icon and version information ([program]).
    ProgramIdentity program;
    // Whether the manifest has a [signing] section, and what it says.
    bool sign = false;
    SigningKeys signing;
};

// Reads and checks the manifest at path. On success fills manifest and
// returns true; otherwise returns false with one line per problem in errors.
bool ReadManifest(const std::string& path, Manifest& manifest, std::vector<std::string>& errors);

// The bytes that the installer will count for its progress bar when run
// from an installer file made of this manifest: the restored size of every
// compressed entry it decompresses, plus what the installation adds itself
// (the helper library's size when it does not install it). Counted for a
// machine where the helper library is to be installed.
std::int64_t CountProgressBytes(const Manifest& manifest);
