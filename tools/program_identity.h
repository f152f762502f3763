// The author's identity in an installer program: its icon and its version
// information, as Explorer and the file's Properties show them.
//
// The icon replaces the program's icon group (INSTALLER_ICON) with every
// image of an icon file (.ico: bitmaps or PNG-compressed images), so that
// the message boxes, the dialog and Explorer show the author's icon. The
// version information is one VS_VERSIONINFO resource: the two versions as
// numbers (four parts of 0 to 65535 each) and the texts in one string table
// of US English in Unicode (language 0x0409, code page 1200), which is what
// Windows shows whatever the machine's language.
#pragma once

#include "tools/cli.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The texts of the version information, in the order the table stores
// them; the manifest's [program] keys have the same names.
inline constexpr const char* VERSION_TEXT_KEYS[] = {"CompanyName", "FileDescription", "LegalCopyright",
                                                   "ProductName"};
// The most UTF-16 units a text of the version information may hold.
constexpr std::size_t VERSION_TEXT_LIMIT = 255;

using VersionNumber = std::array<std::uint16_t, 4>;

struct ProgramIdentity {
    ByteVector icon;  // the icon file's bytes; empty: the program keeps its own
    // key and text (UTF-8) for every text given, in VERSION_TEXT_KEYS' order
    std::vector<std::pair<std::string, std::string>> texts;
    bool hasFileVersion = false;
    VersionNumber fileVersion{};
    bool hasProductVersion = false;
    VersionNumber productVersion{};

    bool HasVersion() const { return hasFileVersion || hasProductVersion || !texts.empty(); }
    bool Empty() const { return icon.empty() && !HasVersion(); }
};

// Why the bytes are not an icon file the program can carry; empty when
// they are one.
std::string IconFileProblem(const ByteVector& file);

// Reads "A.B.C.D" (four numbers of 0 to 65535); false when it is not that.
bool ParseVersionNumber(const std::string& text, VersionNumber& version);

// Why a text cannot be a text of the version information (not UTF-8, too
// long, a control character); empty when it can.
std::string VersionTextProblem(const std::string& text);

// Writes the identity into the program's resources (tools/pe_resources.h).
// Throws ToolError naming what when the program's resources cannot be
// rewritten.
void WriteProgramIdentity(ByteVector& image, const ProgramIdentity& identity, const std::string& what);

// What a program carries: its version information's numbers and texts
// ("FileVersion 1.2.0.0", "ProductName Bubbles", ...), and its icon's
// images ("32 x 32, 4 bits", "256 x 256, PNG"), one line each. Both empty
// when the program has none.
struct ProgramIdentityLines {
    std::vector<std::string> version;
    std::vector<std::string> icon;
};
ProgramIdentityLines DescribeProgramIdentity(const ByteVector& image, const std::string& what);
