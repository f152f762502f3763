#include "installer/contract.h"
#include "installer/settings.h"
#include "scrambler/scrambler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every field by its offset and size, written without the struct, so the
// test shows that the struct lays each field where the record has it.
struct Field {
    const char* name;
    std::size_t offset;
    std::size_t size;
    std::size_t (*read)(const InstallerSettings&, std::uint8_t* out);
};

template <auto Member>
std::size_t Copy(const InstallerSettings& s, std::uint8_t* out)
{
    const auto& field = s.*Member;
    std::memcpy(out, &field, sizeof field);
    return sizeof field;
}

const Field Fields[] = {
    {"SaverFileName", 24, 64, Copy<&InstallerSettings::SaverFileName>},
    {"ProjectorFileName", 88, 128, Copy<&InstallerSettings::ProjectorFileName>},
    {"ExtraFileName", 216, 64, Copy<&InstallerSettings::ExtraFileName>},
    {"ConfirmText", 280, 64, Copy<&InstallerSettings::ConfirmText>},
    {"DoneText", 344, 64, Copy<&InstallerSettings::DoneText>},
    {"FailText", 408, 64, Copy<&InstallerSettings::FailText>},
    {"ProgressText", 536, 128, Copy<&InstallerSettings::ProgressText>},
    {"PatchValueA", 664, 1, Copy<&InstallerSettings::PatchValueA>},
    {"PatchSwitch", 668, 1, Copy<&InstallerSettings::PatchSwitch>},
    {"ShowProgress", 680, 1, Copy<&InstallerSettings::ShowProgress>},
    {"FinishAction", 684, 1, Copy<&InstallerSettings::FinishAction>},
    {"ReadmeFileName", 692, 64, Copy<&InstallerSettings::ReadmeFileName>},
    {"PatchValueB", 756, 1, Copy<&InstallerSettings::PatchValueB>},
    {"HelperDllName", 760, 12, Copy<&InstallerSettings::HelperDllName>},
    {"FinishCommand", 772, 52, Copy<&InstallerSettings::FinishCommand>},
    {"HelperDllEntryName", 824, 4, Copy<&InstallerSettings::HelperDllEntryName>},
    {"ExtraEntryName", 828, 8, Copy<&InstallerSettings::ExtraEntryName>},
    {"DataEntryName", 836, 8, Copy<&InstallerSettings::DataEntryName>},
    {"SecondDataEntryName", 844, 8, Copy<&InstallerSettings::SecondDataEntryName>},
    {"MainEntryName", 852, 12, Copy<&InstallerSettings::MainEntryName>},
    {"ProgressTotal", 864, 4, Copy<&InstallerSettings::ProgressTotal>},
};

}  // namespace

TEST(Settings, AScrambledBlockReadsBackEveryField)
{
    // A distinct byte pattern per field, filling each to its last byte.
    std::uint8_t plain[SETTINGS_SIZE];
    for (std::size_t i = 0; i < SETTINGS_SIZE; ++i)
        plain[i] = static_cast<std::uint8_t>(i * 13 + 1);
    std::memcpy(plain + 836, "DATA1\0\0", 8);
    std::memcpy(plain + 824, "DLL", 4);  // three characters and the terminator fill the field
    plain[864] = 0x78, plain[865] = 0x56, plain[866] = 0x34, plain[867] = 0x12;

    SettingsParamBlock built{};
    std::memcpy(built.magic, "3U3G", 4);
    built.length[0] = 0x68, built.length[1] = 0x03;
    std::memcpy(built.payload.bytes, plain, SETTINGS_SIZE);
    ScramblerReset(nullptr);
    ScrambleBytes(built.payload.bytes, SETTINGS_SIZE, SCRAMBLE);
    SettingsParamBlock saved = SettingsBlock;
    SettingsBlock = built;

    ASSERT_EQ(ReadParamBlock(reinterpret_cast<std::uint8_t*>(&SettingsBlock), SETTINGS_SIZE), 1);
    for (const Field& field : Fields) {
        std::uint8_t got[128];
        ASSERT_EQ(field.read(Settings, got), field.size) << field.name;
        EXPECT_EQ(std::memcmp(got, plain + field.offset, field.size), 0) << field.name;
    }
    EXPECT_STREQ(Settings.DataEntryName, "DATA1");
    EXPECT_STREQ(Settings.HelperDllEntryName, "DLL");
    EXPECT_EQ(Settings.ProgressTotal, 0x12345678);
    EXPECT_EQ(std::memcmp(&Settings, plain, SETTINGS_SIZE), 0);
    SettingsBlock = saved;
}

TEST(Settings, AnUnbuiltProgramCarriesAnEmptyRecordAsAValidBlock)
{
    SettingsParamBlock block = EmbeddedSettings;
    const std::uint8_t header[8] = {0x33, 0x55, 0x33, 0x47, 0x68, 0x03, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(&block, header, 8), 0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(&block);
    ASSERT_EQ(ReadParamBlock(bytes, SETTINGS_SIZE), 1);
    for (int i = 0; i < SETTINGS_SIZE; ++i)
        ASSERT_EQ(bytes[8 + i], 0) << "byte " << i;
}

// ---- what a sound record is -----------------------------------------------

namespace {

// A record as the e2e cases and the sample write it.
InstallerSettings WrittenRecord()
{
    InstallerSettings s{};
    std::strcpy(s.SaverFileName, "Fish Saver.scr");
    std::strcpy(s.ProjectorFileName, "play.exe");
    std::strcpy(s.ExtraFileName, "extra.dat");
    std::strcpy(s.ConfirmText, "Install the fish?");
    std::strcpy(s.DoneText, "Installed.");
    std::strcpy(s.FailText, "Install failed.");
    std::strcpy(s.ProgressText, "Installing fish...");
    std::strcpy(s.ReadmeFileName, "read me.txt");
    std::strcpy(s.HelperDllName, "helper.dll");
    std::strcpy(s.FinishCommand, "C:\\e2e\\rec.exe finish one");
    std::strcpy(s.HelperDllEntryName, "DLL");
    std::strcpy(s.ExtraEntryName, "EXTRA");
    std::strcpy(s.DataEntryName, "DATA1");
    std::strcpy(s.SecondDataEntryName, "DATA2");
    std::strcpy(s.MainEntryName, "SAVER");
    s.ShowProgress = 1;
    s.FinishAction = FINISH_OPEN_README;
    s.PatchValueA = 5;
    s.PatchValueB = 7;
    s.ProgressTotal = 2000000;
    return s;
}

template <std::size_t N>
void Fill(char (&field)[N], char c)
{
    std::memset(field, c, N);
}

}  // namespace

TEST(SoundSettings, RecordsAWriterMakesAreSoundAndDamagedOnesAreNot)
{
    struct Case {
        const char* what;
        void (*change)(InstallerSettings&);
        bool sound;
    };
    const Case cases[] = {
        {"as written", [](InstallerSettings&) {}, true},
        {"the empty record of an unbuilt program", [](InstallerSettings& s) { s = InstallerSettings{}; }, true},
        {"empty texts and names", [](InstallerSettings& s) { s.ConfirmText[0] = s.DoneText[0] = s.ExtraFileName[0] = s.ReadmeFileName[0] = '\0'; }, true},
        {"a 2-character screensaver name", [](InstallerSettings& s) { std::strcpy(s.SaverFileName, "ab"); }, true},
        {"texts filling their fields but for the terminator",
         [](InstallerSettings& s) {
             Fill(s.ConfirmText, 'q');
             s.ConfirmText[63] = '\0';
             std::strcpy(s.MainEntryName, "ELEVENCHARS");
             std::strcpy(s.HelperDllName, "h.dll.dll.d");
         },
         true},
        {"a name with dots inside", [](InstallerSettings& s) { std::strcpy(s.SaverFileName, "..x..scr"); }, true},
        {"every finishing action and flag at its top", [](InstallerSettings& s) { s.FinishAction = 3; s.PatchSwitch = 1; s.ShowProgress = 1; }, true},
        {"the largest count", [](InstallerSettings& s) { s.ProgressTotal = 0x7FFFFFFF; }, true},
        {"every byte value", [](InstallerSettings& s) { s.PatchValueA = 0xFF; s.PatchValueB = 0x80; }, true},
        {"reserved bytes are never looked at", [](InstallerSettings& s) { std::memset(s.reserved1, 0xEE, sizeof s.reserved1); s.reserved7[3] = 0x80; }, true},

        {"a text without a terminator", [](InstallerSettings& s) { Fill(s.DoneText, 'x'); }, false},
        {"a file name without a terminator", [](InstallerSettings& s) { Fill(s.HelperDllName, 'h'); }, false},
        {"an entry name without a terminator", [](InstallerSettings& s) { Fill(s.HelperDllEntryName, 'D'); }, false},
        {"the last entry name without a terminator", [](InstallerSettings& s) { Fill(s.MainEntryName, 'S'); }, false},
        {"a folder in the screensaver's name", [](InstallerSettings& s) { std::strcpy(s.SaverFileName, "..\\..\\evil.scr"); }, false},
        {"a slash in the player's name", [](InstallerSettings& s) { std::strcpy(s.ProjectorFileName, "sub/play.exe"); }, false},
        {"a drive in the extra file's name", [](InstallerSettings& s) { std::strcpy(s.ExtraFileName, "C:extra.dat"); }, false},
        {"the README named ..", [](InstallerSettings& s) { std::strcpy(s.ReadmeFileName, ".."); }, false},
        {"the README named ..\\Bubbles.scr", [](InstallerSettings& s) { std::strcpy(s.ReadmeFileName, "..\\Bubbles.scr"); }, false},
        {"the helper named .", [](InstallerSettings& s) { std::strcpy(s.HelperDllName, "."); }, false},
        {"a name of dots and spaces", [](InstallerSettings& s) { std::strcpy(s.SaverFileName, ". . "); }, false},
        {"finishing action 4", [](InstallerSettings& s) { s.FinishAction = 4; }, false},
        {"finishing action 255", [](InstallerSettings& s) { s.FinishAction = 255; }, false},
        {"ShowProgress 2", [](InstallerSettings& s) { s.ShowProgress = 2; }, false},
        {"PatchSwitch 0x80", [](InstallerSettings& s) { s.PatchSwitch = 0x80; }, false},
        {"a negative count", [](InstallerSettings& s) { s.ProgressTotal = -1; }, false},
    };
    for (const Case& c : cases) {
        InstallerSettings s = WrittenRecord();
        c.change(s);
        EXPECT_EQ(SettingsRecordIsSound(reinterpret_cast<const std::uint8_t*>(&s)), c.sound) << c.what;
    }
}

TEST(SoundSettings, EveryTextFieldNeedsItsTerminatorWhereverItIs)
{
    // Driven by the one list of fields: a text, file name or entry name
    // filled to its last byte makes the record damaged, one byte shorter
    // keeps it sound.
    for (const SettingsField& field : SETTINGS_FIELDS) {
        if (!IsTextField(field.kind))
            continue;
        InstallerSettings s{};
        auto* bytes = reinterpret_cast<std::uint8_t*>(&s);
        std::memset(bytes + field.offset, 'a', field.size - 1);
        EXPECT_TRUE(SettingsRecordIsSound(bytes)) << field.name;
        bytes[field.offset + field.size - 1] = 'a';
        EXPECT_FALSE(SettingsRecordIsSound(bytes)) << field.name;
    }
}

TEST(SoundSettings, PlainFileNames)
{
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"Bubbles.scr", true}, {"ab", true},       {"a", true},         {".hidden", true},  {"x..", true},
        {"a b.txt", true},     {"..\\x", false},   {"x\\y", false},     {"x/y", false},     {"C:x", false},
        {".", false},          {"..", false},      {"...", false},      {" ", false},       {". .", false},
        {"\\", false},         {"/", false},       {":", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name, std::strlen(c.name)), c.plain) << c.name;
}
