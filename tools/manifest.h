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
// The manifest is UTF-8 text (a byte-order mark at its start is allowed);
// a file that is not (NUL bytes, bytes that are no UTF-8) is refused in one
// line, without echoing it. Lines are "key = value"; blank lines and lines
// starting with ';' or '#' are skipped. There are no inline comments: a
// text may hold ';' or '#'. Quotes: a value that starts and ends with a
// double quote loses those two quotes, which keeps spaces at its ends; any
// other quote is part of the value. FinishCommand keeps all its quotes as written: they belong to the
// command line, where Windows reads them ("C:\Program Files\X\Player.exe" /go).
//
// [settings] CodePage = N names the code page the installer's texts and
// file names are written in (tools/code_page.h; 1252 by default); each is
// turned into it, a character it cannot hold is refused, and the fields'
// limits count its bytes. The code page is stamped into the record.
//
// ReadManifest checks everything before anything is written: every problem
// becomes one line "MANIFEST:LINE: FIELD: what is wrong", and a manifest
// with any problem yields no Manifest at all. A setting that does nothing
// (ProgressText without ShowProgress, a FinishCommand for another action,
// a README that is never opened, ...) is a warning, "MANIFEST:LINE: FIELD:
// warning: ...", which does not stop the build. Errors and warnings come in
// the order of their lines.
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
    // The code page of the record's texts and names (CodePage).
    std::uint16_t codePage = 1252;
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

// What reading a manifest found: its messages in the order of their lines,
// each "MANIFEST:LINE: FIELD: ..." (warnings with "warning: " after the
// field), or one line "MANIFEST: ..." for a file that cannot be read as a
// manifest at all.
struct ManifestReport {
    std::vector<std::string> lines;
    int errors = 0;
    int warnings = 0;
};

// Reads and checks the manifest at path. Fills manifest and returns true
// when it holds no error (warnings allowed); otherwise returns false. Either
// way report holds every message.
bool ReadManifest(const std::string& path, Manifest& manifest, ManifestReport& report);

// The bytes that the installer will count for its progress bar when run
// from an installer file made of this manifest: the restored size of every
// compressed entry it decompresses, plus what the installation adds itself
// (the helper library's size when it does not install it). Counted for a
// machine where the helper library is to be installed.
std::int64_t CountProgressBytes(const Manifest& manifest);
