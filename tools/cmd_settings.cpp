// saverpack settings: the settings record of an installer file, or of the
// bare installer program, unscrambled and printed field by field.
//
// In an installer file the settings block is looked for only inside record
// 0, the program itself, so that payload bytes that happen to look like a
// block cannot be taken for it; a file that is no glue archive (the bare
// program) is searched whole. Either way the block must occur exactly once.
#include "archive/archive.h"
#include "installer/contract.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "tools/installer_file.h"
#include "tools/program_identity.h"

#include <cstddef>
#include <cstdio>

namespace {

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

// Texts as printed: bytes outside visible ASCII as \xNN, in double quotes
// when spaces at the ends would otherwise be lost.
std::string PlainText(const std::string& text)
{
    std::string out;
    char escape[8];
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += ch;
        }
    }
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '"'))
        return "\"" + out + "\"";
    return out;
}

std::string PlainValue(const std::uint8_t* record, const SettingsField& field)
{
    std::int64_t number = FieldNumber(record, field);
    if (IsTextField(field.kind))
        return PlainText(FieldText(record, field));
    switch (field.kind) {
    case SettingsFieldKind::Flag:
        if (number == 0 || number == 1)
            return number != 0 ? "yes" : "no";
        return "yes (" + std::to_string(number) + ")";
    case SettingsFieldKind::Action:
        if (number < FINISH_ACTION_COUNT)
            return FINISH_ACTION_WORDS[number];
        return std::to_string(number) + " (no action)";
    case SettingsFieldKind::Byte: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(number));
        return hex;
    }
    default: break;
    }
    return std::to_string(number);
}

// The program's icon and version information, when it carries them: what
// the manifest's [program] gave it, or the project's own icon.
void PrintProgramIdentity(const ByteVector& program, const std::string& what)
{
    ProgramIdentityLines lines;
    try {
        lines = DescribeProgramIdentity(program, what);
    } catch (const ToolError&) {
        return;  // no resources that can be read: nothing to show
    }
    for (const std::string& image : lines.icon)
        Printf("%-19s = %s\n", "icon image", image.c_str());
    for (const std::string& line : lines.version)
        Printf("%-19s = %s\n", "version", line.c_str());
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
    ExpectOperands(args, 1, 1);
    InputFile file(args[0]);
    ByteVector image = ReadWholeInput(file.Path());
    std::size_t begin = 0;
    std::size_t end = 0;
    ProgramRange(file.Path(), image.size(), begin, end);
    std::size_t block = FindSettingsBlock(image, begin, end, args[0]);
    InstallerSettings settings = ReadSettingsBlock(image, block);
    const auto* record = reinterpret_cast<const std::uint8_t*>(&settings);
    if (json) {
        Printf("{");
        const char* separator = "";
        for (const SettingsField& field : SETTINGS_FIELDS) {
            std::string value = IsTextField(field.kind) ? JsonString(FieldText(record, field))
                                                        : std::to_string(FieldNumber(record, field));
            Printf("%s\"%s\": %s", separator, field.name, value.c_str());
            separator = ", ";
        }
        Printf("}\n");
    } else {
        for (const SettingsField& field : SETTINGS_FIELDS)
            Printf("%-19s = %s\n", field.name, PlainValue(record, field).c_str());
        PrintProgramIdentity(ByteVector(image.begin() + static_cast<std::ptrdiff_t>(begin),
                                        image.begin() + static_cast<std::ptrdiff_t>(end)),
                             args[0]);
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
