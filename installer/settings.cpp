#include "installer/settings.h"

#include "scrambler/pc1.h"
#include "scrambler/scrambler.h"

namespace {

constexpr SettingsParamBlock EmptySettingsBlock()
{
    SettingsParamBlock block{};
    for (int i = 0; i < 4; ++i)
        block.magic[i] = PARAM_BLOCK_MAGIC[i];
    block.length[0] = SETTINGS_SIZE & 0xFF;
    block.length[1] = (SETTINGS_SIZE >> 8) & 0xFF;
    Pc1State state = Pc1Load(DEFAULT_KEY);
    for (std::uint8_t& b : block.payload.bytes)
        b = Pc1Scramble(state, 0);
    return block;
}

}  // namespace

// Read only through its name in other files (the driver's copy): a builder
// rewrites these bytes in the file, so no read may be folded into the
// constant written here.
const SettingsParamBlock EmbeddedSettings = EmptySettingsBlock();
SettingsParamBlock SettingsBlock = {};

// ---- the rules of a sound record (installer/contract.h) -------------------

#include "installer/contract.h"

#include <array>

namespace {

// SETTINGS_FIELDS without the names, which the installer program never
// needs (4 bytes a field in its data instead of a pointer to a name), and
// without the fields of any byte value, which no byte breaks.
struct FieldRule {
    std::uint16_t offset;
    std::uint8_t size;
    SettingsFieldKind kind;
};

constexpr std::size_t RuledFieldCount()
{
    std::size_t n = 0;
    for (const SettingsField& field : SETTINGS_FIELDS)
        n += field.kind != SettingsFieldKind::Byte;
    return n;
}

constexpr std::array<FieldRule, RuledFieldCount()> FieldRules()
{
    std::array<FieldRule, RuledFieldCount()> rules{};
    std::size_t n = 0;
    for (const SettingsField& field : SETTINGS_FIELDS) {
        if (field.kind != SettingsFieldKind::Byte) {
            rules[n++] = FieldRule{static_cast<std::uint16_t>(field.offset), static_cast<std::uint8_t>(field.size),
                                   field.kind};
        }
    }
    return rules;
}

constexpr bool FieldsFitTheRules()
{
    for (const SettingsField& field : SETTINGS_FIELDS) {
        if (field.size > 255 || field.offset > 0xFFFF)
            return false;
    }
    return true;
}
static_assert(FieldsFitTheRules());

constexpr std::array<FieldRule, RuledFieldCount()> FIELD_RULES = FieldRules();

}  // namespace

bool IsPlainFileName(const char* name, std::size_t length)
{
    bool dotsAndSpaces = true;
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c == '\\' || c == '/' || c == ':')
            return false;
        if (c != '.' && c != ' ')
            dotsAndSpaces = false;
    }
    return !dotsAndSpaces;
}

bool SettingsFieldIsSound(const std::uint8_t* field, SettingsFieldKind kind, std::size_t size)
{
    if (IsTextField(kind)) {
        std::size_t n = 0;
        while (n < size && field[n] != 0)
            ++n;
        if (n == size)
            return false;
        return kind != SettingsFieldKind::FileName || n == 0 ||
               IsPlainFileName(reinterpret_cast<const char*>(field), n);
    }
    if (kind == SettingsFieldKind::Flag)
        return field[0] <= 1;
    if (kind == SettingsFieldKind::Action)
        return field[0] < FINISH_ACTION_COUNT;
    if (kind == SettingsFieldKind::Count)
        return field[size - 1] < 0x80;
    return true;
}

bool SettingsRecordIsSound(const std::uint8_t* record)
{
    for (const FieldRule& rule : FIELD_RULES) {
        if (!SettingsFieldIsSound(record + rule.offset, rule.kind, rule.size))
            return false;
    }
    return true;
}
