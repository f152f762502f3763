#include "tools/installer_file.h"

#include "base/bytes.h"
#include "scrambler/scrambler.h"
#include "tools/cli.h"

#include <cstring>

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
    ReadParamBlock(reinterpret_cast<std::uint8_t*>(&copy));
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
