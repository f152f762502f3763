// saverpack settings: the settings record of an installer file, or of the
// bare installer program, unscrambled and printed field by field.
//
// In an installer file the settings block is looked for only inside record
// 0, the program itself, so that payload bytes that happen to look like a
// block cannot be taken for it; a file that is no glue archive (the bare
// program) is searched whole. Either way the block must occur exactly once.
#include "archive/archive.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "tools/installer_file.h"

#include <cstddef>
#include <cstdio>

namespace {

enum class Kind { Text, Flag, Action, Byte, Count };

struct PrintedField {
    const char* name;
    Kind kind;
    std::size_t offset;
    std::size_t size;
};

#define FIELD(name, kind) {#name, kind, offsetof(InstallerSettings, name), sizeof(InstallerSettings::name)}

// In record order.
const PrintedField PRINTED_FIELDS[] = {
    FIELD(SaverFileName, Kind::Text),
    FIELD(ProjectorFileName, Kind::Text),
    FIELD(ExtraFileName, Kind::Text),
    FIELD(ConfirmText, Kind::Text),
    FIELD(DoneText, Kind::Text),
    FIELD(FailText, Kind::Text),
    FIELD(ProgressText, Kind::Text),
    FIELD(PatchValueA, Kind::Byte),
    FIELD(PatchSwitch, Kind::Flag),
    FIELD(ShowProgress, Kind::Flag),
    FIELD(FinishAction, Kind::Action),
    FIELD(ReadmeFileName, Kind::Text),
    FIELD(PatchValueB, Kind::Byte),
    FIELD(HelperDllName, Kind::Text),
    FIELD(FinishCommand, Kind::Text),
    FIELD(HelperDllEntryName, Kind::Text),
    FIELD(ExtraEntryName, Kind::Text),
    FIELD(DataEntryName, Kind::Text),
    FIELD(SecondDataEntryName, Kind::Text),
    FIELD(MainEntryName, Kind::Text),
    FIELD(ProgressTotal, Kind::Count),
};

#undef FIELD

// A text field up to its terminator, or the whole field when a foreign
// writer left none.
std::string FieldText(const std::uint8_t* record, const PrintedField& field)
{
    const std::uint8_t* text = record + field.offset;
    std::size_t length = 0;
    while (length < field.size && text[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(text), length);
}

std::int64_t FieldNumber(const std::uint8_t* record, const PrintedField& field)
{
    if (field.kind == Kind::Count)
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

std::string PlainValue(const std::uint8_t* record, const PrintedField& field)
{
    std::int64_t number = FieldNumber(record, field);
    switch (field.kind) {
    case Kind::Text: return PlainText(FieldText(record, field));
    case Kind::Flag:
        if (number == 0 || number == 1)
            return number != 0 ? "yes" : "no";
        return "yes (" + std::to_string(number) + ")";
    case Kind::Action: {
        const char* words[] = {"none", "run", "start", "readme"};
        if (number < 4)
            return words[number];
        return std::to_string(number) + " (no action)";
    }
    case Kind::Byte: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(number));
        return hex;
    }
    case Kind::Count: break;
    }
    return std::to_string(number);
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
        for (const PrintedField& field : PRINTED_FIELDS) {
            std::string value = field.kind == Kind::Text ? JsonString(FieldText(record, field))
                                                         : std::to_string(FieldNumber(record, field));
            Printf("%s\"%s\": %s", separator, field.name, value.c_str());
            separator = ", ";
        }
        Printf("}\n");
    } else {
        for (const PrintedField& field : PRINTED_FIELDS)
            Printf("%-19s = %s\n", field.name, PlainValue(record, field).c_str());
    }
    if (std::fflush(stdout) != 0)
        throw ToolError{"standard output", "write failed: " + DescribeErrno()};
    return 0;
}
