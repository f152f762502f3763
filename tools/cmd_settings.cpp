// saverpack settings: the settings record of an installer file, or of the
// bare installer program, unscrambled and printed field by field, in the
// order a manifest gives them, with the target and the program's identity.
// Texts are turned back from the record's code page (tools/code_page.h)
// into UTF-8. `--manifest` prints a manifest that builds the same record
// from the file's entries as `extract --all` writes them.
//
// In an installer file the settings block is looked for only inside record
// 0, the program itself, so that payload bytes that happen to look like a
// block cannot be taken for it; a file that is no glue archive (the bare
// program) is searched whole. Either way the block must occur exactly once.
#include "archive/archive.h"
#include "installer/contract.h"
#include "archive/format.h"
#include "base/bytes.h"
#include "tools/code_page.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "tools/installer_file.h"
#include "tools/program_identity.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The fields in the order of the README's manifest, then the entry names,
// which [payload] sets.
constexpr const char* FIELD_ORDER[] = {
    "SaverFileName", "ProjectorFileName", "ExtraFileName", "HelperDllName", "ReadmeFileName",
    "ConfirmText", "ProgressText", "ShowProgress", "DoneText", "FailText", "FinishAction",
    "FinishCommand", "PatchValueA", "PatchValueB", "PatchSwitch", "ProgressTotal",
    "MainEntryName", "DataEntryName", "SecondDataEntryName", "ExtraEntryName", "HelperDllEntryName",
};

const SettingsField& FieldNamed(const char* name)
{
    for (const SettingsField& field : SETTINGS_FIELDS) {
        if (std::strcmp(field.name, name) == 0)
            return field;
    }
    throw ToolError{"settings", std::string("no field ") + name};
}

static_assert(std::size(FIELD_ORDER) == std::size(SETTINGS_FIELDS));

// A text field up to its terminator, or the whole field when a foreign
// writer left none.
std::string FieldText(const std::uint8_t* record, const SettingsField& field)
{
    const std::uint8_t* text = record + field.offset;
    std::size_t length = 0;
    while (length < field.size && text[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(text), length);
}

std::int64_t FieldNumber(const std::uint8_t* record, const SettingsField& field)
{
    if (field.kind == SettingsFieldKind::Count)
        return ReadLe32Signed(record + field.offset);
    return record[field.offset];
}

// A text as UTF-8, control characters as \xNN (bytes the code page has no
// character for come out so too); exact is false when there was either.
std::string ShownText(const std::string& bytes, const CodePage& page, bool& exact)
{
    std::string text = CodePageToUtf8(bytes, page, exact);
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
            exact = false;
        } else {
            out += ch;
        }
    }
    return out;
}

// The value of a field as a manifest writes it: texts in UTF-8, in double
// quotes when they would otherwise lose spaces or quotes at their ends
// (FinishCommand keeps its quotes as they are), flags as yes or no,
// actions as their words, bytes in hex for a person and in decimal for a
// manifest. exact is false when a manifest could not give the value.
std::string FieldValue(const std::uint8_t* record, const SettingsField& field, const CodePage& page, bool& exact,
                       bool forManifest)
{
    exact = true;
    std::int64_t number = FieldNumber(record, field);
    if (IsTextField(field.kind)) {
        std::string text = ShownText(FieldText(record, field), page, exact);
        bool quoted = !text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                                        (text.front() == '"' && text.back() == '"' && text.size() >= 2) ||
                                        text.front() == '\t' || text.back() == '\t');
        if (std::strcmp(field.name, "FinishCommand") != 0)
            return quoted ? "\"" + text + "\"" : text;
        // A command line keeps its quotes as written, so spaces at its ends
        // cannot be given (nor do they mean anything to Windows).
        if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
            exact = false;
        return text;
    }
    switch (field.kind) {
    case SettingsFieldKind::Flag:
        if (number == 0 || number == 1)
            return number != 0 ? "yes" : "no";
        exact = false;
        return "yes (" + std::to_string(number) + ")";
    case SettingsFieldKind::Action:
        if (number < FINISH_ACTION_COUNT)
            return FINISH_ACTION_WORDS[number];
        exact = false;
        return std::to_string(number) + " (no action)";
    case SettingsFieldKind::Byte: {
        if (forManifest)
            return std::to_string(number);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(number));
        return hex;
    }
    default: break;
    }
    if (number < 0)
        exact = false;
    return std::to_string(number);
}

// The text as a JSON string, from the code page's bytes: UTF-8 as it is,
// control characters and bytes the code page has no character for as \u
// escapes of their byte values.
std::string JsonText(const std::string& bytes, const CodePage& page)
{
    std::string out = "\"";
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        char escape[8];
        if (b == '"' || b == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20 || b == 0x7F || (b >= 0x80 && page.upper[b - 0x80] == 0)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", b);
            out += escape;
        } else {
            bool exact = true;
            out += CodePageToUtf8(std::string(1, ch), page, exact);
        }
    }
    return out + "\"";
}

// The target the program was built for, by its PE header's machine field.
const char* ProgramTarget(const ByteVector& image, std::size_t begin, std::size_t end)
{
    if (end - begin < 0x40 || image[begin] != 'M' || image[begin + 1] != 'Z')
        return nullptr;
    std::size_t at = begin + ReadLe32(&image[begin + 0x3C]);
    if (at + 6 > end || image[at] != 'P' || image[at + 1] != 'E' || image[at + 2] != 0 || image[at + 3] != 0)
        return nullptr;
    std::uint16_t machine = static_cast<std::uint16_t>(image[at + 4] | image[at + 5] << 8);
    return machine == 0x014C ? "x86" : machine == 0x8664 ? "x64" : nullptr;
}

// The program's icon and version information, when it carries them: what
// the manifest's [program] gave it, or the project's own icon.
ProgramIdentityLines ReadIdentity(const ByteVector& program, const std::string& what)
{
    try {
        return DescribeProgramIdentity(program, what);
    } catch (const ToolError&) {
        return {};  // no resources that can be read: nothing to show
    }
}

// A payload entry of the installer file as [payload] names it.
struct PayloadLine {
    std::string role;
    std::string entryName;
    std::string storage;  // empty: compressed, the default
    std::string aliasOf;  // the earlier entry holding the same data
};

// The roles of the entries, by their names: the settings' entry names and
// the names the installer fixes.
std::vector<PayloadLine> PayloadLines(const std::string& path, const std::uint8_t* record)
{
    struct Role {
        const char* role;
        std::string name;
    } roles[] = {
        {"saver", FieldText(record, FieldNamed("MainEntryName"))},
        {"data", FieldText(record, FieldNamed("DataEntryName"))},
        {"data2", FieldText(record, FieldNamed("SecondDataEntryName"))},
        {"extra", FieldText(record, FieldNamed("ExtraEntryName"))},
        {"helper", FieldText(record, FieldNamed("HelperDllEntryName"))},
        {"stub", ENTRY_STUB},
        {"projector", ENTRY_PROJECTOR},
        {"swfterm", ENTRY_SWFTERM},
        {"readme", ENTRY_README},
    };
    std::vector<PayloadLine> lines;
    ArchiveModuleScope scope;
    EnableFailureLatch(0);
    HANDLE input = OpenInputArchive(path.c_str());
    if (input == INVALID_HANDLE_VALUE)
        return lines;
    std::vector<std::pair<std::int32_t, std::string>> seen;  // data offset, entry name
    for (const Role& role : roles) {
        if (role.name.empty())
            continue;
        const std::uint8_t* found = FindEntry(role.name.c_str(), 0xFFFFFFFFu);
        if (found == nullptr || RecordIsInline(found))
            continue;
        PayloadLine line{role.role, role.name, "", ""};
        if (RecordKey(found) != 0)
            line.storage = "xor:" + std::to_string(RecordKey(found));
        else if (!RecordIsCompressed(found))
            line.storage = "stored";
        for (const auto& [offset, name] : seen) {
            if (offset == RecordDataOffset(found) && line.aliasOf.empty())
                line.aliasOf = name;
        }
        seen.emplace_back(RecordDataOffset(found), role.name);
        lines.push_back(line);
    }
    CloseArchive(input);
    return lines;
}

void PrintManifest(const std::string& path, const std::string& readPath, const InstallerSettings& settings, const char* target,
                   const ProgramIdentityLines& identity)
{
    const auto* record = reinterpret_cast<const std::uint8_t*>(&settings);
    const CodePage& page = RecordCodePage(settings);
    std::string text = "; the settings of " + path + " (saverpack settings --manifest). The [payload] files\n"
                       "; are its entries as `saverpack extract " + path + " --all -C DIR` writes them:\n"
                       "; put this manifest into DIR to build the installer again.\n[settings]\n";
    if (target != nullptr)
        text += std::string("Target = ") + target + "\n";
    text += "CodePage = " + std::to_string(page.number) + "\n";
    for (const char* name : FIELD_ORDER) {
        const SettingsField& field = FieldNamed(name);
        if (field.kind == SettingsFieldKind::EntryName)
            continue;
        bool exact = true;
        std::string value = FieldValue(record, field, page, exact, true);
        if (!exact)
            throw ToolError{path, std::string(name) + " holds '" + value + "', which a manifest cannot give"};
        if (IsTextField(field.kind) && value.empty())
            continue;
        text += std::string(name) + " = " + value + "\n";
    }
    std::vector<std::string> program;
    const std::string prefix[] = {"file version ", "product version "};
    const char* numberKey[] = {"FileVersion", "ProductVersion"};
    for (const std::string& line : identity.version) {
        for (int i = 0; i < 2; ++i) {
            if (line.rfind(prefix[i], 0) == 0)
                program.push_back(std::string(numberKey[i]) + " = " + line.substr(prefix[i].size()));
        }
        for (const char* key : VERSION_TEXT_KEYS) {
            std::string opening = std::string(key) + " \"";
            if (line.rfind(opening, 0) == 0 && line.back() == '"')
                program.push_back(std::string(key) + " = " + line.substr(opening.size(), line.size() - opening.size() - 1));
        }
    }
    if (!program.empty() || !identity.icon.empty()) {
        text += "\n[program]\n";
        if (!identity.icon.empty())
            text += "; the program's icon has " + std::to_string(identity.icon.size()) +
                    " image(s); give Icon = FILE.ico for an icon of your own\n";
        for (const std::string& line : program)
            text += line + "\n";
    }
    text += "\n[payload]\n";
    for (const PayloadLine& line : PayloadLines(readPath, record)) {
        text += line.role + " = " + (line.aliasOf.empty() ? line.entryName : line.aliasOf) + "\n";
        bool fixed = line.role == "stub" || line.role == "projector" || line.role == "swfterm" || line.role == "readme";
        if (!fixed)
            text += line.role + ".name = " + line.entryName + "\n";
        if (!line.storage.empty())
            text += line.role + ".storage = " + line.storage + "\n";
    }
    Print(text);
}

}  // namespace

void ProgramRange(const std::string& path, std::size_t fileSize, std::size_t& begin, std::size_t& end)
{
    begin = 0;
    end = fileSize;
    ResetArchiveModule();
    EnableFailureLatch(0);
    HANDLE input = OpenInputArchive(path.c_str());
    if (input != INVALID_HANDLE_VALUE) {
        const std::uint8_t* record = InputEntryRecord(0);
        if (record != nullptr && !RecordIsInline(record) && !RecordIsCompressed(record) && RecordKey(record) == 0 &&
            RecordDataOffset(record) >= 0 && RecordStoredSize(record) >= 0 &&
            static_cast<std::size_t>(RecordDataOffset(record)) + static_cast<std::size_t>(RecordStoredSize(record)) <=
                fileSize) {
            begin = static_cast<std::size_t>(RecordDataOffset(record));
            end = begin + static_cast<std::size_t>(RecordStoredSize(record));
        }
    }
    CloseArchive(input);
    ResetArchiveModule();
}

int RunSettings(Args& args)
{
    bool json = TakeFlag(args, "json");
    bool manifest = TakeFlag(args, "manifest");
    ExpectOperands(args, 1, 1);
    if (json && manifest)
        throw UsageError{"give --json or --manifest, not both"};
    InputFile file(args[0]);
    ByteVector image = ReadWholeInput(file.Path());
    std::size_t begin = 0;
    std::size_t end = 0;
    ProgramRange(file.Path(), image.size(), begin, end);
    std::size_t block = FindSettingsBlock(image, begin, end, args[0]);
    InstallerSettings settings = ReadSettingsBlock(image, block);
    const auto* record = reinterpret_cast<const std::uint8_t*>(&settings);
    const CodePage& page = RecordCodePage(settings);
    const char* target = ProgramTarget(image, begin, end);
    ProgramIdentityLines identity = ReadIdentity(
        ByteVector(image.begin() + static_cast<std::ptrdiff_t>(begin), image.begin() + static_cast<std::ptrdiff_t>(end)),
        args[0]);
    // The code page as the record names it; a record without the stamp is
    // read in the default one, as a Western Windows shows it.
    std::uint16_t stamped = StampedCodePage(settings);
    if (manifest) {
        PrintManifest(args[0], file.Path(), settings, target, identity);
    } else if (json) {
        std::string text = "{";
        if (target != nullptr)
            text += std::string("\"Target\": \"") + target + "\", ";
        text += "\"CodePage\": " + std::to_string(stamped != 0 ? stamped : page.number);
        for (const char* name : FIELD_ORDER) {
            const SettingsField& field = FieldNamed(name);
            std::string value = IsTextField(field.kind) ? JsonText(FieldText(record, field), page)
                                                        : std::to_string(FieldNumber(record, field));
            text += std::string(", \"") + field.name + "\": " + value;
        }
        Print(text + "}\n");
    } else {
        std::string text = "[settings]\n";
        if (target != nullptr)
            text += std::string("Target              = ") + target + "\n";
        char line[64];
        std::snprintf(line, sizeof line, "%-19s = %u", "CodePage", static_cast<unsigned>(stamped != 0 ? stamped : page.number));
        text += line;
        if (stamped == 0)
            text += " (not recorded in the file; its texts are read in the default)";
        else if (FindCodePage(stamped) == nullptr)
            text += " (no table for it; its texts are read in " + std::to_string(DEFAULT_CODE_PAGE) + ")";
        text += "\n";
        for (const char* name : FIELD_ORDER) {
            const SettingsField& field = FieldNamed(name);
            bool exact = true;
            std::snprintf(line, sizeof line, "%-19s = ", field.name);
            text += line + FieldValue(record, field, page, exact, false) + "\n";
        }
        if (!identity.icon.empty() || !identity.version.empty())
            text += "[program]\n";
        for (const std::string& image : identity.icon)
            text += "icon image          = " + image + "\n";
        for (const std::string& version : identity.version)
            text += "version             = " + version + "\n";
        Print(text);
    }
    if (std::fflush(stdout) != 0)
        throw ToolError{"standard output", "write failed: " + DescribeErrno()};
    // The installer shows the damaged-file message for such a record.
    std::vector<std::string> problems = SettingsProblems(settings);
    if (!problems.empty()) {
        std::string list;
        for (const std::string& problem : problems)
            list += (list.empty() ? "" : "; ") + problem;
        throw ToolError{args[0], "settings damaged (the installer would refuse the file): " + list};
    }
    return 0;
}
