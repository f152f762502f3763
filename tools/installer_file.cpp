#include "tools/installer_file.h"

#include "archive/archive.h"
#include "archive/digest.h"
#include "base/bytes.h"
#include "installer/contract.h"
#include "scrambler/scrambler.h"
#include "tools/cli.h"
#include "tools/output.h"

#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

constexpr std::size_t DOS_NEW_HEADER_OFFSET = 0x3C;
constexpr std::size_t PE_TIME_STAMP_OFFSET = 8;  // from the "PE\0\0" signature

bool IsSettingsHeader(const ByteVector& image, std::size_t at)
{
    return std::memcmp(&image[at], PARAM_BLOCK_MAGIC, 4) == 0 &&
           ReadLe32(&image[at + 4]) == static_cast<std::uint32_t>(SETTINGS_SIZE);
}

}  // namespace

std::size_t FindSettingsBlock(const ByteVector& image, std::size_t begin, std::size_t end,
                              const std::string& what)
{
    constexpr std::size_t blockSize = sizeof(SettingsParamBlock);
    std::size_t found = 0;
    std::size_t count = 0;
    if (end > image.size())
        end = image.size();
    for (std::size_t at = begin; at + blockSize <= end; ++at) {
        if (image[at] == PARAM_BLOCK_MAGIC[0] && IsSettingsHeader(image, at)) {
            if (count == 0)
                found = at;
            ++count;
        }
    }
    if (count == 0)
        throw ToolError{what, "no settings block (\"3U3G\" with the length 872): not an installer program"};
    if (count > 1)
        throw ToolError{what, std::to_string(count) +
                                  " settings blocks (\"3U3G\" with the length 872) where there must be one"};
    return found;
}

void WriteSettingsBlock(ByteVector& image, std::size_t block, const InstallerSettings& settings)
{
    std::uint8_t* payload = &image[block + PARAM_BLOCK_HEADER_SIZE];
    std::memcpy(payload, &settings, sizeof settings);
    ScramblerReset(DEFAULT_KEY);
    ScrambleBytes(payload, SETTINGS_SIZE, SCRAMBLE);
}

InstallerSettings ReadSettingsBlock(const ByteVector& image, std::size_t block)
{
    SettingsParamBlock copy;
    std::memcpy(&copy, &image[block], sizeof copy);
    ReadParamBlock(reinterpret_cast<std::uint8_t*>(&copy), SETTINGS_SIZE);
    return copy.payload.fields;
}

bool ClearPeTimeStamp(ByteVector& image)
{
    if (image.size() < DOS_NEW_HEADER_OFFSET + 4 || image[0] != 'M' || image[1] != 'Z')
        return false;
    std::size_t pe = ReadLe32(&image[DOS_NEW_HEADER_OFFSET]);
    if (pe + PE_TIME_STAMP_OFFSET + 4 > image.size() || std::memcmp(&image[pe], "PE\0\0", 4) != 0)
        return false;
    WriteLe32(&image[pe + PE_TIME_STAMP_OFFSET], 0);
    return true;
}

// ---- settings rules and the whole-file check --------------------------------

namespace {

std::string KindRule(SettingsFieldKind kind, std::size_t size)
{
    switch (kind) {
    case SettingsFieldKind::Text:
    case SettingsFieldKind::EntryName:
        return "no terminator within its " + std::to_string(size) + " bytes";
    case SettingsFieldKind::FileName:
        return "not a plain file name ending within its " + std::to_string(size) +
               " bytes (no folder, no drive, not only dots)";
    case SettingsFieldKind::Flag: return "not 0 or 1";
    case SettingsFieldKind::Action: return "not a finishing action 0 to 3";
    case SettingsFieldKind::Count: return "negative";
    case SettingsFieldKind::Byte: break;
    }
    return "out of range";
}

std::string Hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

std::vector<std::string> SettingsProblems(const InstallerSettings& settings)
{
    std::vector<std::string> problems;
    const auto* record = reinterpret_cast<const std::uint8_t*>(&settings);
    for (const SettingsField& field : SETTINGS_FIELDS) {
        if (!SettingsFieldIsSound(record + field.offset, field.kind, field.size))
            problems.push_back(std::string(field.name) + ": " + KindRule(field.kind, field.size));
    }
    return problems;
}

std::vector<std::string> InstallerFileSettingsProblems(const std::string& path)
{
    ByteVector image = ReadWholeInput(path);
    std::size_t begin = 0;
    std::size_t end = image.size();
    const std::uint8_t* program = InputEntryRecord(0);
    if (program != nullptr && !RecordIsInline(program) && !RecordIsCompressed(program) && RecordDataOffset(program) >= 0 &&
        RecordStoredSize(program) >= 0 &&
        static_cast<std::size_t>(RecordDataOffset(program)) + static_cast<std::size_t>(RecordStoredSize(program)) <=
            image.size()) {
        begin = static_cast<std::size_t>(RecordDataOffset(program));
        end = begin + static_cast<std::size_t>(RecordStoredSize(program));
    }
    // Any parameter block in the program, whatever its length: a damaged
    // length is what the installer must refuse.
    std::vector<std::size_t> blocks;
    for (std::size_t at = begin; at + PARAM_BLOCK_HEADER_SIZE <= end && at + PARAM_BLOCK_HEADER_SIZE <= image.size(); ++at) {
        if (std::memcmp(&image[at], PARAM_BLOCK_MAGIC, 4) == 0)
            blocks.push_back(at);
    }
    // The program's code may hold the magic too: only a length a block can
    // have (1 to 2047) makes a candidate.
    std::vector<std::size_t> candidates;
    for (std::size_t at : blocks) {
        std::int32_t length = ReadLe32Signed(&image[at + 4]);
        if (length == SETTINGS_SIZE && at + sizeof(SettingsParamBlock) <= end)
            return SettingsProblems(ReadSettingsBlock(image, at));
        if (length > 0 && length <= PARAM_BLOCK_MAX_LENGTH)
            candidates.push_back(at);
    }
    if (candidates.empty())
        return {};
    return {"the settings block's length is " + std::to_string(ReadLe32Signed(&image[candidates[0] + 4])) + ", not " +
            std::to_string(SETTINGS_SIZE)};
}

std::string WholeArchiveProblem()
{
    if (InputEntryCount() < InputDirectoryRunRecords())
        return "the directory says it holds " + std::to_string(InputEntryCount()) + " records, but its run holds " +
               std::to_string(InputDirectoryRunRecords()) + ": records were lost";
    const std::uint8_t* own = FindEntry(DIGEST_ENTRY, FIND_INLINE);
    if (own == nullptr || InputArchiveIsWhole(DIGEST_ENTRY))
        return {};
    std::uint32_t digest = 0;
    if (RecordInlineLength(own) != DIGEST_SIZE)
        return std::string("the whole-file check (entry ") + DIGEST_ENTRY + ") holds " +
               std::to_string(RecordInlineLength(own)) + " bytes, not 4";
    if (!InputArchiveDigest(DIGEST_ENTRY, &digest))
        return "the whole-file check could not read the archive";
    return std::string("the whole-file check (entry ") + DIGEST_ENTRY + ") does not match: it holds " +
           Hex32(ReadLe32(own + RECORD_INLINE_DATA)) + ", the bytes give " + Hex32(digest) +
           ": the file was changed";
}

void SealInstallerFile(const std::string& path, const std::string& name)
{
    ResetArchiveModule();
    EnableFailureLatch(0);
    HANDLE input = OpenInputArchive(path.c_str());
    std::uint32_t digest = 0;
    std::int32_t count = InputEntryCount();
    const std::uint8_t* own = FindEntry(DIGEST_ENTRY, FIND_INLINE);
    bool computed = input != INVALID_HANDLE_VALUE && !InputArchiveSigned() && own != nullptr &&
                    own == InputEntryRecord(count - 1) && InputArchiveDigest(DIGEST_ENTRY, &digest);
    std::int64_t end = InputArchiveEnd();
    CloseArchive(input);
    ResetArchiveModule();
    if (!computed)
        throw ToolError{name, "the whole-file check could not be computed"};
    // The digest's record is the last one written, so the first in file
    // order: the run is unscrambled, the digest put in, and the run
    // scrambled again as one.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<std::uint8_t> run(static_cast<std::size_t>(count) * ENTRY_RECORD_SIZE);
    auto start = static_cast<std::streamoff>(end - static_cast<std::int64_t>(run.size()));
    file.seekg(start);
    file.read(reinterpret_cast<char*>(run.data()), static_cast<std::streamsize>(run.size()));
    ScramblerReset(DIRECTORY_KEY);
    ScrambleBytes(run.data(), static_cast<std::int32_t>(run.size()), UNSCRAMBLE);
    WriteLe32(&run[RECORD_INLINE_DATA], digest);
    ScramblerReset(DIRECTORY_KEY);
    ScrambleBytes(run.data(), static_cast<std::int32_t>(run.size()), SCRAMBLE);
    file.seekp(start);
    file.write(reinterpret_cast<const char*>(run.data()), static_cast<std::streamsize>(run.size()));
    file.close();
    if (!file)
        throw ToolError{name, "the whole-file check could not be written: " + DescribeErrno()};
    ResetArchiveModule();
    EnableFailureLatch(0);
    input = OpenInputArchive(path.c_str());
    bool whole = input != INVALID_HANDLE_VALUE && InputArchiveIsWhole(DIGEST_ENTRY);
    CloseArchive(input);
    ResetArchiveModule();
    if (!whole)
        throw ToolError{name, "the whole-file check does not match what was written"};
}
