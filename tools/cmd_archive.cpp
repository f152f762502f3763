// saverpack create, list, extract and verify: glue archives through the
// archive module's writer and reader.
//
// The archive module keeps one process-wide state; each command runs once
// per process, so it uses that state directly and puts it back with
// ResetArchiveModule when it ends, which also closes any file still open
// (before an OutputFile removes its temporary file).
#include "archive/archive.h"
#include "base/text.h"
#include "platform/tool_stdio.h"
#include "tools/commands.h"
#include "tools/installer_file.h"
#include "tools/output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string RecordNameOf(const std::uint8_t* record)
{
    return std::string(reinterpret_cast<const char*>(record + RECORD_NAME),
                       static_cast<std::size_t>(RecordNameLength(record)));
}

// A name as printed: bytes that are not visible ASCII, and the backslash,
// as \xNN, so that every line stays one line and names with spaces stay
// one field.
std::string PrintableName(const std::string& name)
{
    std::string out;
    char escape[8];
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '\\') {
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out.empty() ? std::string("\"\"") : out;
}

std::string Hex(const std::uint8_t* bytes, std::int32_t count)
{
    std::string out;
    char digits[3];
    for (std::int32_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        out += digits;
    }
    return out;
}

std::string StorageOf(const std::uint8_t* record)
{
    if (RecordIsInline(record))
        return "inline";
    if (RecordIsCompressed(record))
        return "compressed";
    if (RecordKey(record) != 0)
        return "xor " + std::to_string(RecordKey(record));
    return "stored";
}

// The archive named on the command line, opened as the input archive.
// "-" reads standard input through a temporary file.
class InputArchive {
public:
    explicit InputArchive(const std::string& name) : name_(name), file_(name)
    {
        EnableFailureLatch(0);
        handle_ = OpenInputArchive(file_.Path().c_str());
        if (handle_ != INVALID_HANDLE_VALUE) {
            std::error_code error;
            size_ = fs::file_size(file_.Path(), error);
            // A writer counts every record it writes: a count that differs
            // from the records found means the directory lost records (a
            // file cut short by whole records) or its count is damaged.
            std::int32_t found = InputDirectoryRunRecords();
            if (InputEntryCount() != found) {
                CloseArchive(handle_);
                throw ToolError{name, "damaged directory: record 0 counts " + std::to_string(InputEntryCount()) +
                                          " records, but " + std::to_string(found) +
                                          " were found (was the file cut short?)"};
            }
            return;
        }
        throw ToolError{name, FailureReason()};
    }

    // Closed before a temporary copy of standard input is removed.
    ~InputArchive() { CloseArchive(handle_); }
    InputArchive(const InputArchive&) = delete;
    InputArchive& operator=(const InputArchive&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Path() const { return file_.Path(); }
    std::uintmax_t Size() const { return size_; }

private:
    std::string name_;
    InputFile file_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::uintmax_t size_ = 0;
};

// The records that a lookup by name reaches: the first of each name. A
// later record of a name already seen is hidden behind it, since the
// reader always answers with the first.
std::vector<std::int32_t> ReachableRecords()
{
    std::vector<std::int32_t> reachable;
    std::vector<std::string> seen;
    for (std::int32_t k = 0; k < InputEntryCount(); ++k) {
        std::string name = RecordNameOf(InputEntryRecord(k));
        bool hidden = false;
        for (const std::string& other : seen)
            hidden = hidden || SameNameNoCase(other, name);
        if (hidden)
            continue;
        seen.push_back(name);
        reachable.push_back(k);
    }
    return reachable;
}

// What is wrong with a record's fields, found without reading its data,
// in the archive module's words; empty when nothing is. list shows it, and
// verify and extract find the same through the reader.
std::string RecordProblem(const std::uint8_t* record, std::uintmax_t fileSize)
{
    if (RecordIsInline(record)) {
        auto length = static_cast<std::uint32_t>(record[RECORD_COUNT_OR_LENGTH]);
        if (length > static_cast<std::uint32_t>(INLINE_MAX_LENGTH))
            return "inline length " + std::to_string(length) + " is outside 0 to 16";
        return {};
    }
    std::int32_t offset = RecordDataOffset(record);
    std::int32_t stored = RecordStoredSize(record);
    if (offset >= 0 && stored >= 0 &&
        static_cast<std::uintmax_t>(offset) + static_cast<std::uintmax_t>(stored) <= fileSize)
        return {};
    ArchiveFailure reason{ARCHIVE_FAIL_OUT_OF_RANGE, offset, stored, static_cast<std::int64_t>(fileSize)};
    char why[240];
    ArchiveFailureText(reason, why, sizeof why);
    return why;
}

// Restores the entry of record index into the file at path. Returns what
// went wrong with the entry, or an empty text when it came out whole; a
// fault of the output throws ToolError for outputName.
std::string RestoreEntry(std::int32_t index, const std::string& path, const std::string& outputName)
{
    const std::uint8_t* record = InputEntryRecord(index);
    // The reader takes an inline length outside 0 to 16 as 0 bytes; for a
    // restored entry it is damage all the same.
    if (RecordIsInline(record)) {
        std::string problem = RecordProblem(record, 0);
        if (!problem.empty())
            return problem;
    }
    std::string name = RecordNameOf(record);
    EnableFailureLatch(0);
    if (!ExtractEntry(name.c_str(), path.c_str())) {
        if (OutputFailed())
            throw ToolError{outputName, FailureReason()};
        return FailureReason();
    }
    std::int32_t expected =
        RecordIsInline(record) ? RecordInlineLength(record) : RecordOriginalSize(record);
    std::error_code error;
    std::uintmax_t restored = fs::file_size(path, error);
    if (error)
        return "the restored data could not be measured: " + error.message();
    if (restored != static_cast<std::uintmax_t>(expected))
        return "restored " + std::to_string(restored) + " bytes, but the record says " +
               std::to_string(expected);
    return {};
}

// ---- create -------------------------------------------------------------

enum class StepKind { File, Inline, Alias };

struct CreateStep {
    StepKind kind;
    std::string name;
    std::string path;       // File: the source; Alias: the existing name
    TransferFlags flags = 0;
    std::vector<std::uint8_t> bytes;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = FoldAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::vector<std::uint8_t> ParseHex(const std::string& text, const std::string& option)
{
    if (text.size() % 2 != 0)
        throw UsageError{option + ": odd number of hex digits"};
    if (text.size() > 2 * INLINE_MAX_LENGTH)
        throw UsageError{option + ": an inline entry holds at most 16 bytes"};
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]);
        int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            throw UsageError{option + ": not a hex digit in '" + text + "'"};
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

TransferFlags ParseXorKey(const std::string& text)
{
    std::uint32_t value = 0;
    if (!ParseNumber(text, value) || value < 1 || value > 255)
        throw UsageError{"--xor=" + text + ": the key must be a number from 1 to 255, decimal or 0x hex"};
    return static_cast<TransferFlags>(value);
}

// Splits "LEFT=RIGHT" at its first '='.
bool SplitAtEquals(const std::string& text, std::string& left, std::string& right)
{
    std::size_t at = text.find('=');
    if (at == std::string::npos)
        return false;
    left = text.substr(0, at);
    right = text.substr(at + 1);
    return true;
}

void CheckEntryName(const std::string& name, const std::string& where)
{
    if (name.empty())
        throw UsageError{where + ": empty entry name"};
    if (name.size() > static_cast<std::size_t>(ENTRY_NAME_SIZE))
        throw ToolError{name, "entry names have at most 16 characters"};
}

std::vector<CreateStep> ParseCreateSteps(const Args& args, std::string& archive, bool& force)
{
    std::vector<CreateStep> steps;
    TransferFlags storage = 0;
    bool archiveGiven = false;
    bool optionsEnded = false;
    std::string left, right, value;
    for (const std::string& a : args) {
        bool option = !optionsEnded && a.size() > 1 && a[0] == '-';
        if (!option) {
            // An operand: the archive first, then the entries.
            if (!archiveGiven) {
                archive = a;
                archiveGiven = true;
                continue;
            }
            if (!SplitAtEquals(a, left, right) || right.empty())
                throw UsageError{"'" + a + "': an entry is NAME=PATH"};
            CheckEntryName(left, a);
            steps.push_back({StepKind::File, left, right, storage, {}});
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-f" || a == "--force") {
            force = true;
        } else if (a == "--stored") {
            storage = 0;
        } else if (a == "--compress") {
            storage = XFER_COMPRESS;
        } else if (a.rfind("--xor=", 0) == 0) {
            storage = ParseXorKey(a.substr(6));
        } else if (a.rfind("--inline=", 0) == 0) {
            if (!SplitAtEquals(a.substr(9), left, right))
                throw UsageError{a + ": expected --inline=NAME=HEX"};
            CheckEntryName(left, a);
            steps.push_back({StepKind::Inline, left, {}, 0, ParseHex(right, a)});
        } else if (a.rfind("--alias=", 0) == 0) {
            if (!SplitAtEquals(a.substr(8), left, right))
                throw UsageError{a + ": expected --alias=NEW=EXISTING"};
            CheckEntryName(left, a);
            steps.push_back({StepKind::Alias, left, right, 0, {}});
        } else {
            throw UsageError{"unknown option '" + a + "'"};
        }
    }
    if (!archiveGiven || steps.empty())
        throw UsageError{"missing operand"};
    return steps;
}

// Everything that can be known to fail is refused before a byte is written.
void CheckCreateSteps(const std::vector<CreateStep>& steps, const std::string& archive)
{
    if (steps.size() > static_cast<std::size_t>(MAX_RECORDS))
        throw ToolError{archive, std::to_string(steps.size()) +
                                     " records: a glue archive holds at most 31"};
    if (steps.front().kind == StepKind::Inline)
        throw ToolError{steps.front().name,
                        "the first record cannot be inline: its first byte holds the record count"};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const CreateStep& step = steps[i];
        bool existingFound = false;
        for (std::size_t j = 0; j < i; ++j) {
            if (SameNameNoCase(steps[j].name, step.name))
                throw ToolError{step.name, "entry name given twice"};
            existingFound = existingFound || SameNameNoCase(steps[j].name, step.path);
        }
        if (step.kind == StepKind::Alias && !existingFound)
            throw ToolError{step.name, "alias of '" + step.path + "', which is not an earlier entry"};
        if (step.kind == StepKind::File) {
            std::FILE* probe = std::fopen(step.path.c_str(), "rb");
            if (probe == nullptr)
                throw ToolError{step.path, DescribeErrno()};
            std::fclose(probe);
            std::error_code error;
            if (!fs::is_regular_file(step.path, error))
                throw ToolError{step.path, "not a regular file"};
        }
    }
}

// ---- extract ------------------------------------------------------------

bool IsDeviceName(const std::string& name)
{
    std::string base = name.substr(0, name.find('.'));
    for (char& c : base)
        c = FoldAscii(c);
    if (base == "con" || base == "prn" || base == "aux" || base == "nul")
        return true;
    return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// Why an entry name cannot be a file name inside the target folder, or
// an empty text when it can.
std::string UnsafeFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return "not a file name";
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\')
            return "a name with a path separator would leave the folder";
        if (c == ':')
            return "a name with a drive letter or colon would leave the folder";
        if (c < 0x20)
            return "a name with control characters is not a file name";
    }
    if (IsDeviceName(name))
        return "the name of a Windows device is not a file name";
    return {};
}

int ExtractOne(const InputArchive& archive, const std::string& name, const std::string& target, bool force)
{
    const std::uint8_t* found = FindEntry(name.c_str(), FIND_ORDINARY | FIND_INLINE);
    std::int32_t index = -1;
    for (std::int32_t k = 0; k < InputEntryCount(); ++k) {
        if (InputEntryRecord(k) == found)
            index = k;
    }
    if (index < 0)
        throw ToolError{archive.Name(), "no entry named '" + name + "'"};
    OutputFile output(target, OutputData::Restored, force);
    std::string problem = RestoreEntry(index, output.Path(), target == "-" ? "standard output" : target);
    if (!problem.empty())
        throw ToolError{archive.Name() + ": " + PrintableName(name), problem};
    output.Commit();
    return 0;
}

int ExtractAll(const InputArchive& archive, const std::string& folder, bool force)
{
    std::vector<std::int32_t> records = ReachableRecords();
    for (std::int32_t k : records) {
        std::string name = RecordNameOf(InputEntryRecord(k));
        std::string why = UnsafeFileName(name);
        if (!why.empty())
            throw ToolError{archive.Name() + ": " + PrintableName(name), why};
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw ToolError{folder, error.message()};
    // Every output is checked before any entry is restored; every entry
    // goes to a temporary file first, and only when all came out whole are
    // they put into place.
    std::vector<std::unique_ptr<OutputFile>> outputs;
    for (std::int32_t k : records) {
        std::string name = RecordNameOf(InputEntryRecord(k));
        outputs.push_back(
            std::make_unique<OutputFile>((fs::path(folder) / name).string(), OutputData::Restored, force));
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string name = RecordNameOf(InputEntryRecord(records[i]));
        std::string problem = RestoreEntry(records[i], outputs[i]->Path(), outputs[i]->Name());
        if (!problem.empty())
            throw ToolError{archive.Name() + ": " + PrintableName(name), problem};
    }
    for (auto& output : outputs)
        output->Commit();
    for (std::int32_t k = 0; k < InputEntryCount(); ++k) {
        if (std::find(records.begin(), records.end(), k) == records.end())
            std::fprintf(stderr, "saverpack: %s: record %d has the name of an earlier record and "
                                 "cannot be reached by name; not extracted\n",
                         archive.Name().c_str(), static_cast<int>(k));
    }
    return 0;
}

}  // namespace

int RunCreate(Args& args)
{
    std::string archive;
    bool force = false;
    std::vector<CreateStep> steps = ParseCreateSteps(args, archive, force);
    CheckCreateSteps(steps, archive);

    // The archive is made whole in a file of its own before it reaches
    // standard output or a device: the writer creates its file by name.
    OutputFile output(archive, OutputData::Binary, force);
    ArchiveModuleScope scope;
    EnableFailureLatch(1);
    HANDLE file = CreateOutputArchive(output.Path().c_str());
    if (file == INVALID_HANDLE_VALUE)
        throw ToolError{archive, SystemErrorText(GetLastError())};
    for (const CreateStep& step : steps) {
        switch (step.kind) {
        case StepKind::File:
            if (!AddFileEntry(step.path.c_str(), step.name.c_str(), step.flags))
                throw ToolError{OutputFailed() ? archive : step.name + "=" + step.path, FailureReason()};
            break;
        case StepKind::Inline:
            if (!AddInlineEntry(step.name.c_str(), step.bytes.data(),
                                static_cast<std::int32_t>(step.bytes.size())))
                throw ToolError{step.name, FailureReason()};
            break;
        case StepKind::Alias:
            if (!AddAliasEntry(step.name.c_str(), step.path.c_str()))
                throw ToolError{step.name, FailureReason()};
            break;
        }
    }
    CloseArchive(file);
    if (ArchiveFailed())
        throw ToolError{archive, FailureReason()};
    output.Commit();
    return 0;
}

int RunList(Args& args)
{
    bool json = TakeFlag(args, "json");
    ExpectOperands(args, 1, 1);
    ArchiveModuleScope scope;
    InputArchive archive(args[0]);
    std::int32_t count = InputEntryCount();
    // The whole listing is made before any of it is written, and a record
    // that verify would call damaged says so here in the same words.
    std::string text = json ? "[" : "";
    int damaged = 0;
    char line[256];
    for (std::int32_t k = 0; k < count; ++k) {
        const std::uint8_t* r = InputEntryRecord(k);
        std::string name = RecordNameOf(r);
        std::string problem = RecordProblem(r, archive.Size());
        damaged += problem.empty() ? 0 : 1;
        bool isInline = RecordIsInline(r);
        if (json) {
            std::snprintf(line, sizeof line, "%s\n  {\"index\": %d, \"name\": ", k == 0 ? "" : ",",
                          static_cast<int>(k));
            text += line + JsonString(name);
            std::snprintf(line, sizeof line, ", \"kind\": %u, \"key\": %u", RecordKind(r), RecordKey(r));
            text += line;
            if (isInline) {
                // The data bytes lie over the size and offset fields.
                std::snprintf(line, sizeof line, ", \"inlineLength\": %u",
                              static_cast<unsigned>(r[RECORD_COUNT_OR_LENGTH]));
                text += line;
                if (problem.empty())
                    text += ", \"inlineHex\": \"" + Hex(r + RECORD_INLINE_DATA, RecordInlineLength(r)) + "\"";
            } else {
                std::snprintf(line, sizeof line,
                              ", \"dataOffset\": %d, \"storedSize\": %d, \"originalSize\": %d, "
                              "\"patchPosition\": %d",
                              RecordDataOffset(r), RecordStoredSize(r), RecordOriginalSize(r),
                              RecordPatchPosition(r));
                text += line;
            }
            if (!problem.empty())
                text += ", \"damaged\": " + JsonString(problem);
            text += "}";
            continue;
        }
        std::snprintf(line, sizeof line, "%-3d %-18s %-10s", static_cast<int>(k), PrintableName(name).c_str(),
                      StorageOf(r).c_str());
        text += line;
        if (isInline && problem.empty()) {
            std::snprintf(line, sizeof line, " length=%d data=", static_cast<int>(RecordInlineLength(r)));
            text += line + Hex(r + RECORD_INLINE_DATA, RecordInlineLength(r));
        } else if (isInline) {
            std::snprintf(line, sizeof line, " length=%u", static_cast<unsigned>(r[RECORD_COUNT_OR_LENGTH]));
            text += line;
        } else {
            std::snprintf(line, sizeof line, " dataOffset=%d storedSize=%d originalSize=%d patchPosition=%d",
                          RecordDataOffset(r), RecordStoredSize(r), RecordOriginalSize(r),
                          RecordPatchPosition(r));
            text += line;
            std::string shares;
            for (std::int32_t j = 0; j < count; ++j) {
                const std::uint8_t* other = InputEntryRecord(j);
                if (j == k || RecordIsInline(other) || RecordDataOffset(other) != RecordDataOffset(r))
                    continue;
                if (!shares.empty())
                    shares += ',';
                shares += std::to_string(j);
            }
            if (!shares.empty())
                text += " shares=" + shares;
        }
        if (!problem.empty())
            text += " damaged: " + problem;
        text += "\n";
    }
    if (json)
        text += count == 0 ? "]\n" : "\n]\n";
    Print(text);
    if (damaged > 0)
        throw ToolError{archive.Name(), std::to_string(damaged) + " of " + std::to_string(count) +
                                            " records damaged"};
    return 0;
}

int RunExtract(Args& args)
{
    std::string target, folder;
    bool force = TakeForce(args);
    bool hasTarget = TakeSeparateValue(args, "-o", target);
    bool hasFolder = TakeSeparateValue(args, "-C", folder);
    bool all = TakeFlag(args, "all");
    if (all) {
        ExpectOperands(args, 1, 1);
        if (!hasFolder || hasTarget)
            throw UsageError{"--all writes into a folder: give -C DIR, not -o"};
    } else {
        ExpectOperands(args, 2, 2);
        if (hasFolder)
            throw UsageError{"-C DIR goes with --all"};
    }
    ArchiveModuleScope scope;
    InputArchive archive(args[0]);
    if (all)
        return ExtractAll(archive, folder, force);
    return ExtractOne(archive, args[1], hasTarget ? target : "-", force);
}

int RunVerify(Args& args)
{
    ExpectOperands(args, 1, 1);
    ArchiveModuleScope scope;
    InputArchive archive(args[0]);
    // An installer file's settings, as the installer judges them before it
    // shows anything.
    std::vector<std::string> settingsProblems = InstallerFileSettingsProblems(archive.Path());
    int damaged = 0;
    for (const std::string& problem : settingsProblems)
        Printf("settings: %s\n", problem.c_str());
    std::string whole = WholeArchiveProblem();
    if (!whole.empty())
        Printf("directory: %s\n", whole.c_str());
    std::vector<std::int32_t> records = ReachableRecords();
    for (std::int32_t k : records) {
        // A new file in the temporary folder, never committed: the restored
        // data is not kept.
        OutputFile scratch(TemporaryInSystemFolder(), OutputData::Restored, false);
        std::string problem = RestoreEntry(k, scratch.Path(), "a temporary file in " + fs::temp_directory_path().string());
        if (problem.empty())
            continue;
        ++damaged;
        Printf("%d %s: %s\n", static_cast<int>(k),
                    PrintableName(RecordNameOf(InputEntryRecord(k))).c_str(), problem.c_str());
    }
    if (damaged > 0)
        throw ToolError{archive.Name(), std::to_string(damaged) + " of " +
                                            std::to_string(records.size()) +
                                            " entries damaged or unreadable"};
    if (!whole.empty())
        throw ToolError{archive.Name(), "damaged: " + whole};
    if (!settingsProblems.empty())
        throw ToolError{archive.Name(), "settings damaged: the installer would refuse the file"};
    Printf("%s: all %d entries sound\n", archive.Name().c_str(),
                static_cast<int>(records.size()));
    return 0;
}
