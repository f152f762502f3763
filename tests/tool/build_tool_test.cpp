// saverpack build and saverpack settings, run as a separate program on a
// small fake installer program (a PE header with a time stamp and a settings
// block holding the empty record, scrambled): installer files it writes are
// read back by the independent reader, their settings by `settings`; the
// same manifest gives the same bytes; manifests with mistakes are refused
// with the line and the field named, and leave no file.
#include "scrambler/patch.h"
#include "tests/reference/glue_reference.h"
#include "tests/support/scratch_folder.h"
#include "tests/tool/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using glue_reference::Bytes;

namespace {

constexpr std::size_t PE_AT = 0x40;
constexpr std::size_t BLOCK_AT = PE_AT + 24 + 8;  // after the PE signature, file header and 8 more bytes
constexpr std::size_t SETTINGS_SIZE = 872;

Bytes FakeInstallerProgram()
{
    Bytes image(0x40, 0);
    image[0] = 'M';
    image[1] = 'Z';
    glue_reference::PutI32(&image[0x3C], PE_AT);
    Bytes header = {'P', 'E', 0, 0, 0x4C, 0x01, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12};
    image.insert(image.end(), header.begin(), header.end());
    image.resize(BLOCK_AT, 0x90);
    Bytes block = {0x33, 0x55, 0x33, 0x47, 0x68, 0x03, 0, 0};
    Bytes empty = glue_reference::ScrambleRun(Bytes(SETTINGS_SIZE, 0), "MoonPike", true);
    block.insert(block.end(), empty.begin(), empty.end());
    image.insert(image.end(), block.begin(), block.end());
    Bytes tail = Pattern(3000, 9);
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

// A screensaver program with the patch marker and room for the record
// ("MZ" first, as a Windows program starts).
Bytes FakeSaver()
{
    Bytes saver = Pattern(5000, 4);
    saver[0] = 'M';
    saver[1] = 'Z';
    std::memcpy(&saver[1000], PatchMarker().data(), 8);
    return saver;
}

const std::vector<std::string> GOOD_MANIFEST = {
    "; a complete installer",                         // 1
    "[settings]",                                     // 2
    "SaverFileName = Bubbles.scr",                    // 3
    "ProjectorFileName = Bubbles Player.exe",         // 4
    "ExtraFileName = bubbles.dat",                    // 5
    "ConfirmText = Install Bubbles?",                 // 6
    "DoneText = \"  Done.  \"",                       // 7
    "FailText = It failed.",                          // 8
    "ProgressText = Installing...",                   // 9
    "ShowProgress = yes",                             // 10
    "FinishAction = readme",                          // 11
    "ReadmeFileName = Bubbles.txt",                   // 12
    "HelperDllName = sphelp.dll",                     // 13
    "PatchValueA = 0x05",                             // 14
    "PatchValueB = 2",                                // 15
    "",                                               // 16
    "[payload]",                                      // 17
    "saver = saver.scr",                              // 18
    "saver.storage = stored",                         // 19
    "data = scene.txt",                               // 20
    "data.name = SCENE",                              // 21
    "data2 = scene.txt",                              // 22
    "extra = extra.bin",                              // 23
    "extra.storage = xor:0x5A",                       // 24
    "helper = helper.dll",                            // 25
    "helper.name = HLP",                              // 26
    "stub = player.exe",                              // 27
    "projector = movie.txt",                          // 28
    "swfterm = term.bin",                             // 29
    "readme = readme.txt",                            // 30
};

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class BuildToolTest : public ::testing::Test, public ScratchFolder {
protected:
    void SetUp() override
    {
        Make("sp_build_");
        Write("stub.exe", FakeInstallerProgram());
        Write("saver.scr", FakeSaver());
        Write("scene.txt", Pattern(30000, 5));
        Write("extra.bin", Pattern(700, 6));
        Write("helper.dll", Pattern(2000, 7));
        Write("player.exe", Pattern(12000, 8));
        Write("movie.txt", Bytes{'#', 'P', 'R', 'O', 'J', '\n'});
        Write("term.bin", Bytes{'#', 'E', 'N', 'D', '\n'});
        Write("readme.txt", Bytes(500, 'r'));
        // Stand-ins for a certificate and its key: what [signing] names
        // must exist; they are read only when a build signs.
        Write("cert.pem", Bytes{'c', '\n'});
        // An icon file whose one image lies past its end.
        Write("cut.ico", Bytes{0, 0, 1, 0, 1, 0, 32, 32, 16, 0, 1, 0, 4, 0, 0xE8, 2, 0, 0, 22, 0, 0, 0});
        Write("key.pem", Bytes{'k', '\n'});
    }
    void TearDown() override { Remove(); }

    ToolRun Tool(const std::vector<std::string>& args) const { return RunTool(args, "", Folder()); }

    ToolRun Build(const std::vector<std::string>& manifest, const std::string& output = "setup.exe")
    {
        WriteFileText(Folder() / "m.ini", Join(manifest));
        return Tool({"build", "m.ini", "-o", output, "--stub=stub.exe"});
    }

    Bytes Restored(const std::string& file, const std::string& entry)
    {
        ToolRun run = Tool({"extract", file, entry, "-o", "restored.bin"});
        EXPECT_EQ(run.status, 0) << run.err;
        return Read("restored.bin");
    }
};

std::string SettingsText(const Bytes& plain, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(&plain[offset]));
}

TEST_F(BuildToolTest, InstallerFileIsTheProgramWithItsSettingsThenTheEntries)
{
    ToolRun run = Build(GOOD_MANIFEST);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "a manifest without warnings";
    // It says what it wrote, as sign does.
    EXPECT_EQ(run.out, "setup.exe: x86 installer, " + std::to_string(Read("setup.exe").size()) +
                           " bytes: the installer program and 9 entries, texts in code page 1252\n");
    Bytes file = Read("setup.exe");
    auto records = glue_reference::ReadDirectory(file);
    ASSERT_TRUE(records.has_value());
    // The nine entries, then the whole-file check (CRC32, last).
    ASSERT_EQ(records->size(), 11u);

    // Record 0: the program, stored at offset 0, with its time stamp cleared
    // and the settings written into its block, scrambled with the default key.
    const auto& program = (*records)[0];
    Bytes stub = FakeInstallerProgram();
    EXPECT_EQ(program.name(), "INSTALLER");
    EXPECT_EQ(program.kind(), 0);
    EXPECT_EQ(program.dataOffset(), 0);
    ASSERT_EQ(program.storedSize(), static_cast<std::int32_t>(stub.size()));
    Bytes image = *glue_reference::EntryData(file, program);
    EXPECT_EQ(glue_reference::GetI32(&image[PE_AT + 8]), 0) << "PE time stamp";
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + PE_AT + 8, stub.begin()));
    EXPECT_TRUE(std::equal(image.begin() + BLOCK_AT, image.begin() + BLOCK_AT + 8, stub.begin() + BLOCK_AT));
    EXPECT_TRUE(std::equal(image.begin() + BLOCK_AT + 8 + SETTINGS_SIZE, image.end(),
                           stub.begin() + BLOCK_AT + 8 + SETTINGS_SIZE));
    Bytes plain = glue_reference::ScrambleRun(
        Bytes(image.begin() + BLOCK_AT + 8, image.begin() + BLOCK_AT + 8 + SETTINGS_SIZE), "MoonPike", false);
    struct Text {
        std::size_t offset;
        const char* value;
    } texts[] = {
        {24, "Bubbles.scr"}, {88, "Bubbles Player.exe"}, {216, "bubbles.dat"}, {280, "Install Bubbles?"},
        {344, "  Done.  "},  {408, "It failed."},        {472, ""},            {536, "Installing..."},
        {692, "Bubbles.txt"}, {760, "sphelp.dll"},       {772, ""},            {824, "HLP"},
        {828, "EXTRA"},       {836, "SCENE"},            {844, "DATA2"},       {852, "SAVER"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(SettingsText(plain, t.offset), t.value) << "offset " << t.offset;
    EXPECT_EQ(plain[664], 0x05);
    EXPECT_EQ(plain[756], 2);
    EXPECT_EQ(plain[668], 0) << "PatchSwitch";
    EXPECT_EQ(plain[680], 1) << "ShowProgress";
    EXPECT_EQ(plain[684], 3) << "FinishAction";
    // Compressed entries restored: scene 30000 + extra is XORed (no codec) +
    // helper 2000 + player 12000 + movie 6 + term 5 + readme 500; the
    // stored saver and the alias of the scene pass no codec.
    EXPECT_EQ(glue_reference::GetI32(&plain[864]), 30000 + 2000 + 12000 + 6 + 5 + 500);
    // The code page, stamped in the reserved bytes that the installer never
    // reads: "CP" and 1252, little-endian; the rest stay zero.
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 4), (Bytes{'C', 'P', 0xE4, 0x04}));
    for (std::size_t i = 4; i < 24; ++i)
        EXPECT_EQ(plain[i], 0) << "reserved bytes stay zero";

    // The entries, in manifest order, each as its storage says.
    struct Entry {
        const char* name;
        const char* file;
        std::uint8_t kind, key;
    } entries[] = {
        {"SAVER", "saver.scr", 0, 0},    {"SCENE", "scene.txt", 1, 0},   {"DATA2", "scene.txt", 1, 0},
        {"EXTRA", "extra.bin", 0, 0x5A}, {"HLP", "helper.dll", 1, 0},    {"STUB", "player.exe", 1, 0},
        {"PROJECTOR", "movie.txt", 1, 0}, {"SWFTERM", "term.bin", 1, 0}, {"README", "readme.txt", 1, 0},
    };
    std::int32_t offset = program.storedSize();
    for (std::size_t k = 0; k < std::size(entries); ++k) {
        const auto& record = (*records)[k + 1];
        const Entry& e = entries[k];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(record.name(), e.name);
        EXPECT_EQ(record.kind(), e.kind);
        EXPECT_EQ(record.key(), e.key);
        EXPECT_EQ(record.originalSize(), static_cast<std::int32_t>(Read(e.file).size()));
        if (std::string(e.name) == "DATA2") {
            EXPECT_EQ(record.dataOffset(), (*records)[2].dataOffset()) << "the same file is stored once";
            EXPECT_EQ(record.storedSize(), (*records)[2].storedSize());
        } else {
            EXPECT_EQ(record.dataOffset(), offset);
            offset += record.storedSize();
        }
        if (e.kind == 0) {
            EXPECT_EQ(glue_reference::EntryData(file, record), Read(e.file));
        }
        EXPECT_EQ(Restored("setup.exe", e.name), Read(e.file));
    }
    // Zero bytes that no record names pad the data to a multiple of 8, so
    // that a signing tool needs no padding before its certificate table.
    std::size_t aligned = (static_cast<std::size_t>(offset) + 7) / 8 * 8;
    EXPECT_EQ(aligned + 40 * records->size(), file.size());
    EXPECT_EQ(file.size() % 8, 0u);
    EXPECT_EQ(Bytes(file.begin() + offset, file.begin() + static_cast<std::ptrdiff_t>(aligned)),
              Bytes(aligned - static_cast<std::size_t>(offset), 0));
    ToolRun verify = Tool({"verify", "setup.exe"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

TEST_F(BuildToolTest, SameManifestTwiceGivesTheSameBytes)
{
    ASSERT_EQ(Build(GOOD_MANIFEST, "one.exe").status, 0);
    ASSERT_EQ(Build(GOOD_MANIFEST, "two.exe").status, 0);
    EXPECT_EQ(Read("one.exe"), Read("two.exe"));
}

TEST_F(BuildToolTest, SettingsPrintsEveryFieldPlainAndAsJson)
{
    ASSERT_EQ(Build(GOOD_MANIFEST).status, 0);
    ToolRun plain = Tool({"settings", "setup.exe"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* line : {"[settings]\nTarget              = x86\nCodePage            = 1252\n"
                             "SaverFileName       = Bubbles.scr\n", "ProjectorFileName   = Bubbles Player.exe\n",
                             "DoneText            = \"  Done.  \"\n", "FinishCommand       = \n",
                             "PatchValueA         = 0x05\n", "PatchValueB         = 0x02\n",
                             "PatchSwitch         = no\n", "ShowProgress        = yes\n",
                             "FinishAction        = readme\n", "HelperDllEntryName  = HLP\n",
                             "DataEntryName       = SCENE\n", "ProgressTotal       = 44511\n"})
        EXPECT_NE(plain.out.find(line), std::string::npos) << line << plain.out;
    ToolRun json = Tool({"settings", "setup.exe", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"Target\": \"x86\", \"CodePage\": 1252, \"SaverFileName\": \"Bubbles.scr\", "
              "\"ProjectorFileName\": \"Bubbles Player.exe\", \"ExtraFileName\": \"bubbles.dat\", "
              "\"HelperDllName\": \"sphelp.dll\", \"ReadmeFileName\": \"Bubbles.txt\", "
              "\"ConfirmText\": \"Install Bubbles?\", \"ProgressText\": \"Installing...\", \"ShowProgress\": 1, "
              "\"DoneText\": \"  Done.  \", \"FailText\": \"It failed.\", \"FinishAction\": 3, "
              "\"FinishCommand\": \"\", \"PatchValueA\": 5, \"PatchValueB\": 2, \"PatchSwitch\": 0, "
              "\"ProgressTotal\": 44511, \"MainEntryName\": \"SAVER\", \"DataEntryName\": \"SCENE\", "
              "\"SecondDataEntryName\": \"DATA2\", \"ExtraEntryName\": \"EXTRA\", \"HelperDllEntryName\": \"HLP\"}\n");
    // The bare program carries the empty record.
    ToolRun bare = Tool({"settings", "stub.exe", "--json"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.out.find("\"SaverFileName\": \"\""), std::string::npos) << bare.out;
    EXPECT_NE(bare.out.find("\"ProgressTotal\": 0,"), std::string::npos) << bare.out;
}

TEST_F(BuildToolTest, SettingsRefusesFilesWithoutExactlyOneBlock)
{
    Write("none.bin", Pattern(4000, 3));
    Bytes twice = FakeInstallerProgram();
    Bytes again = FakeInstallerProgram();
    twice.insert(twice.end(), again.begin(), again.end());
    Write("twice.bin", twice);
    struct Case {
        const char* file;
        const char* error;
    } cases[] = {
        {"none.bin", "saverpack: none.bin: no settings block"},
        {"twice.bin", "saverpack: twice.bin: 2 settings blocks"},
        {"absent.bin", "saverpack: absent.bin"},
    };
    for (const Case& c : cases) {
        ToolRun run = Tool({"settings", c.file});
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(BuildToolTest, ProgressTotalCountsWhatTheInstallerDecompresses)
{
    struct Case {
        const char* name;
        std::vector<std::string> changes;  // lines appended to a minimal manifest
        std::int32_t total;
    } cases[] = {
        {"saver and player only", {}, 5000 + 6},
        {"stored entries pass no codec", {"saver.storage = stored", "projector.storage = xor:1"}, 0},
        {"a second data file of its own is decompressed", {"data = scene.txt", "data2 = extra.bin"}, 5006 + 30000 + 700},
        {"an alias of the first data entry is not", {"data = scene.txt", "data2 = scene.txt"}, 5006 + 30000},
        {"the README only for the readme action", {"readme = readme.txt"}, 5006},
        {"a given total wins", {"[settings]", "ProgressTotal = 0x100"}, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {"[settings]", "SaverFileName = a.scr", "ProjectorFileName = p.exe",
                                          "[payload]", "saver = saver.scr", "projector = movie.txt"};
        lines.insert(lines.end(), c.changes.begin(), c.changes.end());
        ToolRun run = Build(lines);
        ASSERT_EQ(run.status, 0) << run.err;
        ToolRun json = Tool({"settings", "setup.exe", "--json"});
        std::string expected = "\"ProgressTotal\": " + std::to_string(c.total) + ",";
        EXPECT_NE(json.out.find(expected), std::string::npos) << json.out;
    }
}

// Each row: the lines that replace or extend the good manifest, and the
// error expected, "m.ini:LINE: FIELD: ...".
struct BadManifest {
    const char* name;
    std::vector<std::pair<int, std::string>> edits;  // line number (1-based) to replace; 0 appends
    std::string error;
};

const BadManifest BAD_MANIFESTS[] = {
    {"text longer than its field", {{7, "DoneText = " + std::string(64, 'd')}},
     "m.ini:7: DoneText: '" "ddd"},
    {"text limit is named", {{9, "ProgressText = " + std::string(128, 'p')}}, "the field holds at most 127 bytes"},
    {"unknown key", {{5, "Colour = red"}}, "m.ini:5: Colour: unknown key in [settings]"},
    {"entry-name field set directly", {{5, "MainEntryName = X"}}, "m.ini:5: MainEntryName: unknown key"},
    {"unknown payload key", {{23, "extras = extra.bin"}}, "m.ini:23: extras: unknown key in [payload]"},
    {"unknown section", {{16, "[files]"}}, "m.ini:16: [files]: unknown section"},
    {"key before any section", {{1, "SaverFileName = x.scr"}}, "m.ini:1: SaverFileName: key outside a section"},
    {"line without '='", {{16, "just words"}}, "m.ini:16: just words: not a 'key = value' line"},
    {"key given twice", {{16, "DoneText = again"}}, "m.ini:16: DoneText: given twice (first at line 7)"},
    {"file name with a folder", {{4, "ProjectorFileName = bin\\player.exe"}}, "m.ini:4: ProjectorFileName: 'bin\\player.exe' is not a plain file name"},
    {"file name with a slash", {{12, "ReadmeFileName = docs/readme.txt"}}, "m.ini:12: ReadmeFileName: "},
    {"file name with a drive", {{3, "SaverFileName = C:saver.scr"}}, "m.ini:3: SaverFileName: 'C:saver.scr' is not a plain file name"},
    {"file name longer than its field", {{13, "HelperDllName = helper12.dll"}}, "m.ini:13: HelperDllName: 'helper12.dll' takes 12 bytes; the field holds at most 11 bytes"},
    {"entry name longer than its field", {{21, "data.name = SCENERY1"}}, "m.ini:21: data.name: 'SCENERY1' takes 8 bytes; this entry name holds at most 7 bytes"},
    {"helper entry name of four", {{26, "helper.name = HELP"}}, "m.ini:26: helper.name: 'HELP' takes 4 bytes; this entry name holds at most 3 bytes"},
    {"fixed entry name", {{0, "stub.name = PLAYER"}}, "m.ini:31: stub.name: the installer looks for this entry as STUB"},
    {"entry name used twice", {{21, "data.name = extra"}}, "m.ini:23: extra.name: entry name 'EXTRA' is already used (line 21)"},
    {"entry name of the program", {{0, "saver.name = installer"}}, "m.ini:31: saver.name: entry name 'installer' is already used by the installer program itself"},
    {"missing file", {{23, "extra = nothing.bin"}}, "m.ini:23: extra: '"},
    {"a folder for a file", {{23, "extra = ."}}, "not a regular file"},
    {"bad storage", {{19, "saver.storage = zip"}}, "m.ini:19: saver.storage: 'zip' is not compressed, stored or xor:K"},
    {"xor key 0", {{24, "extra.storage = xor:0"}}, "m.ini:24: extra.storage: 'xor:0'"},
    {"option of an unknown role", {{0, "extra2.storage = stored"}}, "m.ini:31: extra2.storage: unknown key"},
    {"option without its file", {{20, ""}}, "m.ini:21: data.name: there is no 'data' file to apply it to"},
    {"readme action without a README", {{30, ""}}, "m.ini:11: FinishAction: 'readme' needs a readme file in [payload]"},
    {"readme action without a name", {{12, ""}}, "m.ini:11: FinishAction: 'readme' needs a ReadmeFileName"},
    {"run action without a command", {{11, "FinishAction = run"}}, "m.ini:11: FinishAction: 'run' needs a FinishCommand"},
    {"unknown action", {{11, "FinishAction = reboot"}}, "m.ini:11: FinishAction: 'reboot' is not none, run, start or readme"},
    {"saver name too short", {{3, "SaverFileName = .scr"}}, "m.ini:3: SaverFileName: '.scr' is too short"},
    {"saver name missing", {{3, ""}}, "m.ini:2: SaverFileName: missing"},
    {"saver program missing", {{18, ""}, {19, ""}}, "m.ini:17: saver: missing"},
    {"player data missing", {{28, ""}}, "m.ini:17: projector: missing"},
    {"player file name missing", {{4, ""}}, "m.ini:28: ProjectorFileName: missing"},
    {"stub without its end mark", {{29, ""}}, "m.ini:27: swfterm: missing"},
    {"helper without a file name", {{13, ""}}, "m.ini:25: HelperDllName: missing"},
    {"no patch marker in the saver", {{18, "saver = extra.bin"}}, "m.ini:18: saver: "},
    {"yes or no", {{10, "ShowProgress = maybe"}}, "m.ini:10: ShowProgress: 'maybe' is not yes or no"},
    {"byte out of range", {{14, "PatchValueA = 256"}}, "m.ini:14: PatchValueA: '256' is not a number from 0 to 255"},
    {"not a number", {{15, "PatchValueB = 0xZZ"}}, "m.ini:15: PatchValueB: '0xZZ'"},
    {"negative total", {{0, "[settings]"}, {0, "ProgressTotal = -1"}}, "m.ini:32: ProgressTotal: '-1'"},
    {"unknown target", {{5, "Target = arm"}}, "m.ini:5: Target: 'arm' is not x86 or x64"},
    {"signing without a key", {{0, "[signing]"}, {0, "cert = cert.pem"}},
     "m.ini:31: key: missing: signing needs the private key"},
    {"signing without a certificate", {{0, "[signing]"}, {0, "key = key.pem"}, {0, "cert ="}},
     "m.ini:33: cert: missing: signing needs the certificate"},
    {"signing key file missing", {{0, "[signing]"}, {0, "cert = cert.pem"}, {0, "key = no.pem"}},
     "m.ini:33: key: '"},
    {"PKCS#12 file and a key", {{0, "[signing]"}, {0, "pkcs12 = cert.pem"}, {0, "cert = cert.pem"}},
     "m.ini:33: cert: give a pkcs12 file (line 32), or cert and key, not both"},
    {"password from an unset variable",
     {{0, "[signing]"}, {0, "pkcs12 = cert.pem"}, {0, "password-env = SP_NOT_SET_ANYWHERE"}},
     "m.ini:33: password-env: the environment variable 'SP_NOT_SET_ANYWHERE' is not set"},
    {"password from two places",
     {{0, "[signing]"}, {0, "pkcs12 = cert.pem"}, {0, "password-file = key.pem"}, {0, "password-env = HOME"}},
     "m.ini:34: password-env: give password-file or password-env, not both"},
    {"unknown signing key", {{0, "[signing]"}, {0, "cert = cert.pem"}, {0, "key = key.pem"},
                             {0, "password = x"}},
     "m.ini:34: password: unknown key in [signing]"},
    {"icon that is no icon file", {{0, "[program]"}, {0, "Icon = extra.bin"}},
     "m.ini:32: Icon: '"},
    {"icon that is no icon file, said", {{0, "[program]"}, {0, "Icon = extra.bin"}}, "extra.bin': not an icon file"},
    {"icon file missing", {{0, "[program]"}, {0, "Icon = none.ico"}}, "none.ico': no such file"},
    {"icon image outside its file", {{0, "[program]"}, {0, "Icon = cut.ico"}},
     "cut.ico': image 1 lies outside the file"},
    {"version of three numbers", {{0, "[program]"}, {0, "FileVersion = 1.2.3"}},
     "m.ini:32: FileVersion: '1.2.3' is not four numbers of 0 to 65535"},
    {"version part past 65535", {{0, "[program]"}, {0, "ProductVersion = 1.2.3.65536"}},
     "m.ini:32: ProductVersion: '1.2.3.65536' is not four numbers"},
    {"version text too long", {{0, "[program]"}, {0, "ProductName = " + std::string(256, 'p')}},
     "m.ini:32: ProductName: longer than 255 characters (256)"},
    {"version text not UTF-8", {{0, "[program]"}, {0, "CompanyName = \xC9" "conomiseurs"}},
     "m.ini:32: not UTF-8 text"},
    {"unknown program key", {{0, "[program]"}, {0, "Publisher = us"}}, "m.ini:32: Publisher: unknown key in [program]"},
    // Texts in the code page: a character it cannot hold, limits in bytes.
    {"character the code page cannot hold", {{6, "ConfirmText = \xD0\x9F\xD1\x80\xD0\xB8?"}},
     "m.ini:6: ConfirmText: '\xD0\x9F\xD1\x80\xD0\xB8?' holds '\xD0\x9F' (U+041F), which code page 1252 "
     "(Western European (Windows)) cannot hold"},
    {"character of another code page", {{7, "DoneText = \xC3\xA9t\xC3\xA9"}, {0, "[settings]"}, {0, "CodePage = 1251"}},
     "m.ini:7: DoneText: '\xC3\xA9t\xC3\xA9' holds '\xC3\xA9' (U+00E9), which code page 1251"},
    {"limit counted in the code page's bytes", {{6, "ConfirmText = " + Repeat("\xC3\xA9", 64)}},
     "m.ini:6: ConfirmText: '" + Repeat("\xC3\xA9", 64) + "' takes 64 bytes in code page 1252; the field holds at most 63 bytes"},
    {"code page without a table", {{0, "[settings]"}, {0, "CodePage = 65001"}},
     "m.ini:32: CodePage: '65001' is not a code page saverpack has a table for (1250, 1251, 1252, 437 and 850)"},
    {"entry name beyond ASCII", {{21, "data.name = SC\xC3\x88NE"}}, "m.ini:21: data.name: 'SC\xC3\x88NE' is not an entry name"},
    // Names Windows does not take.
    {"wildcards and a bar", {{3, "SaverFileName = Au|ro*ra?.scr"}},
     "m.ini:3: SaverFileName: 'Au|ro*ra?.scr' holds '|', which Windows does not allow in a file name"},
    {"angle brackets", {{4, "ProjectorFileName = play<er>.exe"}}, "m.ini:4: ProjectorFileName: 'play<er>.exe' holds '<'"},
    {"question mark", {{5, "ExtraFileName = what?.dat"}}, "m.ini:5: ExtraFileName: 'what?.dat' holds '?'"},
    {"double quote", {{12, "ReadmeFileName = a\"b.txt"}}, "m.ini:12: ReadmeFileName: 'a\"b.txt' holds '\"'"},
    {"control character", {{5, "ExtraFileName = tab\there.dat"}},
     "m.ini:5: ExtraFileName: 'tab\there.dat' holds the control character U+0009"},
    {"device name with an extension", {{3, "SaverFileName = CON.scr"}},
     "m.ini:3: SaverFileName: 'CON.scr' is a device name of Windows"},
    {"device name alone, in lower case", {{5, "ExtraFileName = nul"}}, "m.ini:5: ExtraFileName: 'nul' is a device name"},
    {"numbered device name", {{13, "HelperDllName = com1.dll"}}, "m.ini:13: HelperDllName: 'com1.dll' is a device name"},
    {"printer port", {{12, "ReadmeFileName = Lpt9.txt"}}, "m.ini:12: ReadmeFileName: 'Lpt9.txt' is a device name"},
    {"device name before spaces", {{4, "ProjectorFileName = aux .exe"}}, "m.ini:4: ProjectorFileName: 'aux .exe' is a device name"},
    {"name ending in a dot", {{5, "ExtraFileName = data."}}, "m.ini:5: ExtraFileName: 'data.' ends in a dot or a space"},
    {"name ending in a space", {{5, "ExtraFileName = \"data \""}}, "m.ini:5: ExtraFileName: 'data ' ends in a dot or a space"},
    {"saver name without an extension", {{3, "SaverFileName = Bubbles"}},
     "m.ini:3: SaverFileName: 'Bubbles' does not end in a four-character extension such as .scr"},
    {"saver name with a short extension", {{3, "SaverFileName = Bubbles.sc"}}, "does not end in a four-character extension"},
    {"timestamp that is no address",
     {{0, "[signing]"}, {0, "cert = cert.pem"}, {0, "key = key.pem"}, {0, "timestamp = ts.example"}},
     "m.ini:34: timestamp: 'ts.example' is not an http:// or https:// address"},
};

TEST_F(BuildToolTest, ManifestMistakesAreRefusedWithLineAndFieldAndNoOutput)
{
    for (const BadManifest& bad : BAD_MANIFESTS) {
        SCOPED_TRACE(bad.name);
        std::vector<std::string> lines = GOOD_MANIFEST;
        for (const auto& [line, text] : bad.edits) {
            if (line == 0)
                lines.push_back(text);
            else
                lines[static_cast<std::size_t>(line - 1)] = text;
        }
        ToolRun run = Build(lines);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(bad.error), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
        EXPECT_FALSE(Exists("setup.exe"));
        EXPECT_EQ(Files().count("setup.exe"), 0u);
    }
    // Nothing else was left behind either.
    for (const std::string& name : Files())
        EXPECT_EQ(name.find(".saverpack-"), std::string::npos) << name;
}

TEST_F(BuildToolTest, EveryMistakeOfAManifestIsReportedAtOnce)
{
    std::vector<std::string> lines = GOOD_MANIFEST;
    lines[7] = "Colour = red";
    lines[13] = "PatchValueA = 300";
    ToolRun run = Build(lines);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("m.ini:8: Colour:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("m.ini:14: PatchValueA:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 problems; nothing was written"), std::string::npos) << run.err;
    // PatchValueA's refused value is not judged again as below PatchValueB.
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
}

// ---- texts in the installer's code page ------------------------------------

// Each row: a UTF-8 manifest line in a code page, the bytes the record
// holds for it, and what `settings` prints back.
TEST_F(BuildToolTest, TextsAreWrittenInTheCodePageAndReadBackAsUtf8)
{
    struct Case {
        const char* name;
        const char* codePage;  // the CodePage line, or "" for the default
        std::string line;      // replaces the field's line of the good manifest
        int lineNumber;
        std::size_t offset;
        std::string bytes;  // in the record
        std::string shown;  // the settings line
    } cases[] = {
        {"1252 by default", "", "ConfirmText = \xC3\x89" "conomiseur \xC2\xAB Bulles \xC2\xBB \xE2\x80\x93 \xE2\x82\xAC", 6, 280,
         "\xC9" "conomiseur \xAB Bulles \xBB \x96 \x80",
         "ConfirmText         = \xC3\x89" "conomiseur \xC2\xAB Bulles \xC2\xBB \xE2\x80\x93 \xE2\x82\xAC\n"},
        {"a file name in 1252", "CodePage = 1252", "SaverFileName = \xC3\x89" "conomiseur.scr", 3, 24,
         "\xC9" "conomiseur.scr", "SaverFileName       = \xC3\x89" "conomiseur.scr\n"},
        {"1250", "CodePage = 1250", "DoneText = Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85", 7, 344,
         "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9", "DoneText            = Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85\n"},
        {"1251", "CodePage = 1251", "FailText = \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0", 8, 408,
         "\xCE\xF8\xE8\xE1\xEA\xE0", "FailText            = \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0\n"},
        {"437", "CodePage = 437", "ProgressText = Sch\xC3\xB6n \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93", 9, 536,
         "Sch\x94n \xB0\xB1\xB2", "ProgressText        = Sch\xC3\xB6n \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\n"},
        {"850", "CodePage = 850", "DoneText = \xC3\x87" "a marche \xC2\xA9", 7, 344, "\x80" "a marche \xB8",
         "DoneText            = \xC3\x87" "a marche \xC2\xA9\n"},
        {"63 two-byte characters fill a field of 63 bytes", "", "ConfirmText = " + Repeat("\xC3\xA9", 63), 6, 280,
         Repeat("\xE9", 63), "ConfirmText         = " + Repeat("\xC3\xA9", 63) + "\n"},
        {"a backslash is shown as it is", "", "FailText = C:\\Saver failed", 8, 408, "C:\\Saver failed",
         "FailText            = C:\\Saver failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = GOOD_MANIFEST;
        lines[static_cast<std::size_t>(c.lineNumber - 1)] = c.line;
        if (*c.codePage != '\0')
            lines.insert(lines.begin() + 2, c.codePage);
        ToolRun run = Build(lines);
        ASSERT_EQ(run.status, 0) << run.err;
        Bytes file = Read("setup.exe");
        Bytes plain = glue_reference::ScrambleRun(
            Bytes(file.begin() + BLOCK_AT + 8, file.begin() + BLOCK_AT + 8 + SETTINGS_SIZE), "MoonPike", false);
        EXPECT_EQ(SettingsText(plain, c.offset), c.bytes);
        ToolRun settings = Tool({"settings", "setup.exe"});
        ASSERT_EQ(settings.status, 0) << settings.err;
        EXPECT_NE(settings.out.find(c.shown), std::string::npos) << settings.out;
    }
    // A byte-order mark before the first line is allowed.
    WriteFileText(Folder() / "m.ini", "\xEF\xBB\xBF" + Join(GOOD_MANIFEST));
    ToolRun marked = Tool({"build", "m.ini", "-o", "setup.exe", "--stub=stub.exe"});
    EXPECT_EQ(marked.status, 0) << marked.err;
}

// A manifest that is not UTF-8 text is refused in one line, its bytes not
// echoed.
TEST_F(BuildToolTest, AManifestThatIsNotTextIsRefusedInOneLine)
{
    Bytes program = FakeInstallerProgram();
    struct Case {
        const char* name;
        std::string content;
        const char* says;
    } cases[] = {
        {"a program given by mistake", std::string(program.begin(), program.end()),
         "saverpack: m.ini:1: not a manifest: the file holds NUL bytes (a binary file?); a manifest is UTF-8 text\n"},
        {"a Latin-1 manifest", "[settings]\nSaverFileName = a.scr\nConfirmText = \xC9" "conomiseur\n",
         "saverpack: m.ini:3: not UTF-8 text: save the manifest as UTF-8"},
        {"an overlong UTF-8 form", "[settings]\nConfirmText = \xC0\xAF\n", "saverpack: m.ini:2: not UTF-8 text"},
        {"a UTF-16 surrogate in UTF-8", "[settings]\n\n\nDoneText = \xED\xA0\x80\n", "saverpack: m.ini:4: not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileText(Folder() / "m.ini", c.content);
        ToolRun run = Tool({"build", "m.ini", "-o", "setup.exe", "--stub=stub.exe"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find(c.says), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << "the reason and the count: " << run.err;
        EXPECT_TRUE(std::all_of(run.err.begin(), run.err.end(),
                                [](char ch) { return ch == '\n' || (ch >= 0x20 && ch < 0x7F); }))
            << run.err;
        EXPECT_FALSE(Exists("setup.exe"));
    }
}

// ---- quotes -----------------------------------------------------------------

// What quotes do in a value: a value that starts and ends with one loses
// those two; other quotes stay; FinishCommand keeps all of its own.
TEST_F(BuildToolTest, QuotesAroundAValueKeepItsSpacesAndACommandKeepsItsQuotes)
{
    struct Case {
        std::string line;  // replaces line 16 of the good manifest
        std::size_t offset;
        std::string stored;
    } cases[] = {
        {"ConfirmText = \"  Install?  \"", 280, "  Install?  "},
        {"ConfirmText = \"Say \"yes\"\"", 280, "Say \"yes\""},
        {"ConfirmText = He said \"no\"", 280, "He said \"no\""},
        {"ConfirmText = \"open", 280, "\"open"},
        {"ConfirmText = \"\"", 280, ""},
        {"FinishCommand = \"C:\\Program Files\\X\\Player.exe\" /go", 772, "\"C:\\Program Files\\X\\Player.exe\" /go"},
        {"FinishCommand = \"C:\\Program Files\\X\\Player.exe\"", 772, "\"C:\\Program Files\\X\\Player.exe\""},
        {"FinishCommand = notepad.exe \"C:\\My Files\\a b.txt\"", 772, "notepad.exe \"C:\\My Files\\a b.txt\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> lines = GOOD_MANIFEST;
        lines[5] = "";  // ConfirmText
        lines[15] = c.line;
        ToolRun run = Build(lines);
        ASSERT_EQ(run.status, 0) << run.err;
        Bytes file = Read("setup.exe");
        Bytes plain = glue_reference::ScrambleRun(
            Bytes(file.begin() + BLOCK_AT + 8, file.begin() + BLOCK_AT + 8 + SETTINGS_SIZE), "MoonPike", false);
        EXPECT_EQ(SettingsText(plain, c.offset), c.stored);
        // settings --manifest writes it so that it reads back the same.
        ToolRun manifest = Tool({"settings", "setup.exe", "--manifest"});
        ASSERT_EQ(manifest.status, 0) << manifest.err;
        if (!c.stored.empty()) {
            std::string key = c.line.substr(0, c.line.find(' '));
            std::string expected = c.line + "\n";
            if (key == "ConfirmText" && c.stored.front() != ' ' && c.stored.front() != '"')
                expected = key + " = " + c.stored + "\n";
            EXPECT_NE(manifest.out.find(expected), std::string::npos) << manifest.out;
        }
    }
}

// ---- settings that do nothing -----------------------------------------------

// Each row: what turns the good manifest into one with a setting that does
// nothing, and the warning. The installer is built; --strict refuses it.
TEST_F(BuildToolTest, SettingsThatDoNothingAreWarnedOfAndStrictRefusesThem)
{
    Bytes wide = FakeInstallerProgram();
    wide[PE_AT + 4] = 0x64;  // IMAGE_FILE_MACHINE_AMD64
    wide[PE_AT + 5] = 0x86;
    std::memcpy(&wide[2000], PatchMarker().data(), 8);
    Write("saver64.scr", wide);
    Bytes narrow = FakeInstallerProgram();
    std::memcpy(&narrow[2000], PatchMarker().data(), 8);
    Write("saver32.scr", narrow);
    Bytes text(300, 't');
    std::memcpy(&text[100], PatchMarker().data(), 8);
    Write("saver.txt", text);
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> edits;
        std::string warning;
    } cases[] = {
        {"ProgressText without ShowProgress", {{10, "ShowProgress = no"}},
         "m.ini:9: ProgressText: warning: shown only with ShowProgress = yes; as it is, the installer opens no "
         "progress dialog"},
        {"ShowProgress without ProgressText", {{9, ""}},
         "m.ini:10: ShowProgress: warning: the progress dialog opens only with a ProgressText"},
        {"FinishCommand with another action", {{16, "FinishCommand = notepad.exe"}},
         "m.ini:16: FinishCommand: warning: run only with FinishAction = run (the action is readme)"},
        {"a readme file without the readme action", {{11, "FinishAction = start"}},
         "m.ini:30: readme: warning: the installer writes and opens the README only with FinishAction = readme "
         "(the action is start)"},
        {"a ReadmeFileName without the readme action", {{11, "FinishAction = none"}},
         "m.ini:12: ReadmeFileName: warning: used only with FinishAction = readme"},
        {"swfterm without stub", {{27, ""}},
         "m.ini:29: swfterm: warning: the installer appends SWFTERM only after a STUB"},
        {"PatchValueA below PatchValueB", {{15, "PatchValueB = 9"}},
         "m.ini:14: PatchValueA: warning: 5 is below PatchValueB (9): the byte wraps, and the patch record gets "
         "(A - B) mod 256 = 252"},
        {"patch values that patch nothing", {{16, "PatchSwitch = yes"}},
         "m.ini:14: PatchValueA: warning: used only to patch the screensaver"},
        {"a 64-bit screensaver in an x86 installer", {{18, "saver = saver64.scr"}},
         "saver64.scr' is a 64-bit (x64) program in an x86 installer"},
        {"a 32-bit screensaver in an x64 installer", {{18, "saver = saver32.scr"}, {16, "Target = x64"}},
         "saver32.scr' is a 32-bit (x86) program in an x64 installer"},
        {"a text file as the screensaver", {{18, "saver = saver.txt"}},
         "saver.txt' is not a Windows program (it does not start with \"MZ\")"},
        {"a screensaver name Windows does not list", {{3, "SaverFileName = Bubbles.exe"}},
         "m.ini:3: SaverFileName: warning: 'Bubbles.exe' does not end in .scr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = GOOD_MANIFEST;
        for (const auto& [line, text] : c.edits)
            lines[static_cast<std::size_t>(line - 1)] = text;
        ToolRun run = Build(lines);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        EXPECT_TRUE(Exists("setup.exe"));
        fs::remove(Folder() / "setup.exe");
        ToolRun strict = Tool({"build", "m.ini", "-o", "setup.exe", "--stub=stub.exe", "--strict"});
        EXPECT_EQ(strict.status, 1);
        EXPECT_NE(strict.err.find(c.warning), std::string::npos) << strict.err;
        EXPECT_NE(strict.err.find("which --strict counts); nothing was written"), std::string::npos) << strict.err;
        EXPECT_FALSE(Exists("setup.exe"));
    }
    // The good manifest has none: --strict builds it.
    WriteFileText(Folder() / "m.ini", Join(GOOD_MANIFEST));
    ToolRun clean = Tool({"build", "m.ini", "-o", "setup.exe", "--stub=stub.exe", "--strict"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
}

// Errors and warnings come in the order of their lines, whichever check
// found them.
TEST_F(BuildToolTest, MessagesComeInTheOrderOfTheirLines)
{
    std::vector<std::string> lines = GOOD_MANIFEST;
    lines[2] = "SaverFileName = Au|rora.scr";  // 3: error
    lines[9] = "ShowProgress = no";            // 10: ProgressText (9) warns
    lines[14] = "PatchValueB = 9";             // 15: PatchValueA (14) warns
    lines[15] = "Colour = red";                // 16: error
    lines[26] = "";                            // 27: swfterm (29) warns
    lines[29] = "readme = missing.txt";        // 30: error
    ToolRun run = Build(lines);
    EXPECT_EQ(run.status, 1);
    std::vector<int> seen;
    std::size_t at = 0;
    while ((at = run.err.find("saverpack: m.ini:", at)) != std::string::npos) {
        at += std::strlen("saverpack: m.ini:");
        if (std::isdigit(static_cast<unsigned char>(run.err[at])))
            seen.push_back(std::atoi(run.err.c_str() + at));
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 9, 14, 16, 29, 30})) << run.err;
    EXPECT_NE(run.err.find("m.ini: 3 problems and 3 warnings; nothing was written"), std::string::npos) << run.err;
}

// settings --manifest prints a manifest that, beside the entries that
// extract --all writes, builds the same settings again.
TEST_F(BuildToolTest, SettingsManifestBuildsTheSameSettingsAgain)
{
    std::vector<std::string> cyrillic = GOOD_MANIFEST;
    cyrillic.insert(cyrillic.begin() + 2, "CodePage = 1251");
    cyrillic[6] = "ConfirmText = \xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB8\xD1\x82\xD1\x8C?";
    cyrillic[10] = "ShowProgress = no";
    cyrillic[11] = "FinishAction = run";
    cyrillic[16] = "FinishCommand = \"C:\\Program Files\\X\\Player.exe\" /go";
    std::vector<std::string> bare = {"[settings]", "SaverFileName = a.scr", "ProjectorFileName = p.exe",
                                     "[payload]", "saver = saver.scr", "saver.storage = xor:7",
                                     "projector = movie.txt", "projector.storage = stored"};
    for (const auto& lines : {GOOD_MANIFEST, cyrillic, bare}) {
        SCOPED_TRACE(lines[2]);
        ToolRun run = Build(lines);
        ASSERT_EQ(run.status, 0) << run.err;
        ToolRun manifest = Tool({"settings", "setup.exe", "--manifest"});
        ASSERT_EQ(manifest.status, 0) << manifest.err;
        fs::remove_all(Folder() / "again");
        ToolRun extract = Tool({"extract", "setup.exe", "--all", "-C", "again"});
        ASSERT_EQ(extract.status, 0) << extract.err;
        WriteFileText(Folder() / "again" / "m.ini", manifest.out);
        ToolRun again = Tool({"build", "again/m.ini", "-o", "again.exe", "--stub=stub.exe"});
        ASSERT_EQ(again.status, 0) << again.err << manifest.out;
        Bytes first = Read("setup.exe");
        Bytes second = Read("again.exe");
        EXPECT_EQ(Bytes(first.begin() + BLOCK_AT, first.begin() + BLOCK_AT + 8 + SETTINGS_SIZE),
                  Bytes(second.begin() + BLOCK_AT, second.begin() + BLOCK_AT + 8 + SETTINGS_SIZE))
            << manifest.out;
        EXPECT_EQ(Tool({"list", "again.exe"}).out, Tool({"list", "setup.exe"}).out) << "the same entries, stored alike";
    }
}

TEST_F(BuildToolTest, WrongCommandLinesAndProgramsAreRefused)
{
    WriteFileText(Folder() / "m.ini", Join(GOOD_MANIFEST));
    Write("plain.exe", Pattern(2000, 2));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    } cases[] = {
        {{"build", "m.ini"}, 2, "-o SETUP.EXE"},
        {{"build", "-o", "setup.exe"}, 2, "missing operand"},
        {{"build", "m.ini", "-o", "setup.exe", "--stub=plain.exe"}, 1, "plain.exe: no settings block"},
        {{"build", "m.ini", "-o", "setup.exe", "--stub=absent.exe"}, 1, "absent.exe"},
        {{"build", "absent.ini", "-o", "setup.exe", "--stub=stub.exe"}, 1, "absent.ini: cannot open"},
    };
    // An output that is one of the inputs is refused, and the input kept.
    for (const char* input : {"m.ini", "stub.exe", "movie.txt"}) {
        Bytes kept = Read(input);
        ToolRun run = Tool({"build", "m.ini", "-o", input, "--stub=stub.exe"});
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_NE(run.err.find("is an input of this build"), std::string::npos) << run.err;
        EXPECT_EQ(Read(input), kept) << input;
    }
    for (const Case& c : cases) {
        ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, c.status) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_FALSE(Exists("setup.exe"));
    }
}

// An icon file of two images: 48 x 48 PNG-compressed (as far as a reader
// of icon files looks: its signature) and 16 x 16 as a 32-bit bitmap.
Bytes TwoImageIcon()
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(300, 0x42);
    Bytes bitmap = {40, 0, 0, 0, 16, 0, 0, 0, 32, 0, 0, 0, 1, 0, 32, 0};
    bitmap.resize(40 + 16 * 16 * 4 + 16 * 4, 0x11);
    Bytes icon = {0, 0, 1, 0, 2, 0};
    auto entry = [&](std::uint8_t side, const Bytes& image, std::size_t offset) {
        Bytes e = {side, side, 0, 0, 1, 0, 32, 0};
        e.resize(16, 0);
        glue_reference::PutI32(&e[8], static_cast<std::int32_t>(image.size()));
        glue_reference::PutI32(&e[12], static_cast<std::int32_t>(offset));
        icon.insert(icon.end(), e.begin(), e.end());
    };
    entry(48, png, 6 + 32);
    entry(16, bitmap, 6 + 32 + png.size());
    icon.insert(icon.end(), png.begin(), png.end());
    icon.insert(icon.end(), bitmap.begin(), bitmap.end());
    return icon;
}

// [program] on the real installer program, the one this saverpack carries:
// the icon in every size of the icon file, a PNG-compressed one too, and
// the version information, as `settings` reads them back; the same
// manifest gives the same bytes. (The sample's test reads a built file's
// resources with an independent reader, tests/tool/identity_check.py.)
TEST_F(BuildToolTest, ProgramSectionGivesTheRealProgramItsIconAndVersion)
{
    Write("author.ico", TwoImageIcon());
    std::vector<std::string> lines = GOOD_MANIFEST;
    lines.insert(lines.end(), {"[program]", "Icon = author.ico", "ProductName = \xC3\x89" "cume",
                               "FileVersion = 2.0.1.65535"});
    WriteFileText(Folder() / "m.ini", Join(lines));
    ToolRun run = Tool({"build", "m.ini", "-o", "one.exe"});
    if (run.status != 0 && run.err.find("carries no x86 installer program") != std::string::npos)
        GTEST_SKIP() << "this saverpack carries no x86 installer program";
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Tool({"build", "m.ini", "-o", "two.exe"}).status, 0);
    EXPECT_EQ(Read("one.exe"), Read("two.exe"));
    ToolRun settings = Tool({"settings", "one.exe"});
    ASSERT_EQ(settings.status, 0) << settings.err;
    for (const char* line : {"icon image          = 48 x 48, PNG\n", "icon image          = 16 x 16, 32 bits\n",
                             "version             = file version 2.0.1.65535\n",
                             "version             = product version 2.0.1.65535\n",
                             "version             = ProductName \"\xC3\x89" "cume\"\n",
                             "version             = FileVersion \"2.0.1.65535\"\n"})
        EXPECT_NE(settings.out.find(line), std::string::npos) << line << settings.out;
    EXPECT_EQ(Tool({"verify", "one.exe"}).status, 0);
}

TEST_F(BuildToolTest, PayloadPathsAreRelativeToTheManifestsFolder)
{
    fs::create_directory(Folder() / "sub");
    std::vector<std::string> lines = {"[settings]", "SaverFileName = a.scr", "ProjectorFileName = p.exe",
                                      "[payload]", "saver = ../saver.scr", "projector = ../movie.txt"};
    WriteFileText(Folder() / "sub" / "m.ini", Join(lines));
    ToolRun run = Tool({"build", "sub/m.ini", "-o", "setup.exe", "--stub=stub.exe"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Restored("setup.exe", "SAVER"), Read("saver.scr"));
}

}  // namespace

namespace {

// What try refuses before it starts Wine (running an installer under Wine
// is tested with the Windows builds, tests/samples/sample_installer.sh).
TEST_F(BuildToolTest, TryRefusesWhatItCannotRun)
{
    Write("notes.txt", Bytes(100, 'n'));
    Bytes arm = FakeInstallerProgram();
    arm[PE_AT + 4] = 0xC4;  // IMAGE_FILE_MACHINE_ARMNT
    arm[PE_AT + 5] = 0x01;
    Write("arm.exe", arm);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    } cases[] = {
        {{"try", "notes.txt"}, 1, "saverpack: notes.txt: not a Windows program"},
        {{"try", "arm.exe"}, 1, "saverpack: arm.exe: a Windows program for a processor that Wine does not run here"},
        {{"try", "absent.exe"}, 1, "saverpack: absent.exe"},
        {{"try", "stub.exe", "--answers=yes,maybe"}, 2, "--answers takes yes, no and ok"},
        {{"try"}, 2, "missing operand"},
        {{"try", "stub.exe", "--expect=done"}, 2, "--expect takes installed, failed, declined or damaged; not 'done'"},
        {{"try", "stub.exe", "--silent", "--expect=damaged"}, 2, "cannot tell a damaged file from a failure"},
        {{"try", "stub.exe", "--screenshots="}, 2, "--screenshots names the folder for the pictures"},
        {{"try", "stub.exe", "--host", "--screenshots=pictures"}, 2, "not with --host"},
        {{"try", "stub.exe", "--silent", "--screenshots=pictures"}, 2, "not with --silent"},
        {{"try", "--clear-cache", "stub.exe"}, 2, "too many operands"},
    };
    for (const Case& c : cases) {
        ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, c.status) << c.error;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

}  // namespace

namespace {

// CRC-32 with a table, written apart from the library's bitwise one.
std::uint32_t TableCrc32(const Bytes& bytes)
{
    static std::uint32_t table[256];
    if (table[1] == 0) {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The file with its directory replaced by records (record 0 first, its
// count byte as it is).
Bytes Redirected(const Bytes& file, std::size_t oldCount, const std::vector<glue_reference::Record>& records)
{
    Bytes data(file.begin(), file.end() - static_cast<std::ptrdiff_t>(40 * oldCount));
    std::vector<glue_reference::RawRecord> raw;
    for (const auto& r : records)
        raw.push_back(r.raw);
    return glue_reference::WithDirectory(data, raw, true);
}

}  // namespace

TEST_F(BuildToolTest, TheWholeFileCheckCoversEveryByteAndEveryRecord)
{
    ASSERT_EQ(Build(GOOD_MANIFEST).status, 0);
    Bytes file = Read("setup.exe");
    auto records = *glue_reference::ReadDirectory(file);
    ASSERT_EQ(records.size(), 11u);
    // The last record: the inline entry CRC32, 4 bytes, the CRC-32 of the
    // bytes before the directory and of the records, its own data zeroed.
    const auto& check = records.back();
    EXPECT_EQ(check.name(), "CRC32");
    ASSERT_TRUE(check.isInline());
    ASSERT_EQ(check.countOrLength(), 4);
    Bytes covered(file.begin(), file.end() - static_cast<std::ptrdiff_t>(40 * records.size()));
    for (auto r : records) {
        if (r.name() == "CRC32")
            std::fill(r.raw.begin() + 23, r.raw.begin() + 39, 0);  // its 16 data bytes
        covered.insert(covered.end(), r.raw.begin(), r.raw.end());
    }
    EXPECT_EQ(static_cast<std::uint32_t>(glue_reference::GetI32(&check.raw[23])), TableCrc32(covered));
    ToolRun sound = Tool({"verify", "setup.exe"});
    EXPECT_EQ(sound.status, 0) << sound.out << sound.err;

    const auto& scene = records[2];
    ASSERT_EQ(scene.name(), "SCENE");
    ASSERT_TRUE(scene.isCompressed());
    std::size_t inScene = static_cast<std::size_t>(scene.dataOffset()) + 5000;
    while (file[inScene] == file[inScene + 1])
        ++inScene;
    struct Case {
        const char* what;
        Bytes damaged;
        const char* says;
    };
    std::vector<Case> cases;
    {
        // The RC block's additive checksum keeps its sum: only the
        // whole-file check tells.
        Bytes swapped = file;
        std::swap(swapped[inScene], swapped[inScene + 1]);
        cases.push_back({"two bytes swapped in a compressed entry", swapped, "whole-file check (entry CRC32) does not match"});
        Bytes far = file;
        std::swap(far[inScene], far[static_cast<std::size_t>(scene.dataOffset()) + 20000]);
        if (far != file)
            cases.push_back({"two bytes far apart swapped", far, "does not match"});
        Bytes flipped = file;
        flipped[BLOCK_AT + 8 + 500] ^= 0x01;
        cases.push_back({"one bit of the program's settings", flipped, "does not match"});
        Bytes padding = file;
        padding[covered.size() - 40 * records.size() - 1] ^= 0x80;
        cases.push_back({"the last byte before the directory", padding, "does not match"});
    }
    {
        auto bad = records;
        glue_reference::PutI32(&bad[5].raw[23], -1);  // HLP's stored size
        ASSERT_EQ(bad[5].name(), "HLP");
        cases.push_back({"a negative stored size", Redirected(file, records.size(), bad), "does not match"});
        bad = records;
        bad[9].raw[3] = 'X';  // the README renamed: it would look absent
        cases.push_back({"a renamed record", Redirected(file, records.size(), bad), "does not match"});
        bad = records;
        bad.back().raw[24] ^= 0x10;
        cases.push_back({"the check itself", Redirected(file, records.size(), bad), "does not match"});
    }
    cases.push_back({"cut by one record", Bytes(file.begin(), file.end() - 40), "damaged directory"});
    for (const Case& c : cases) {
        Write("damaged.exe", c.damaged);
        ToolRun run = Tool({"verify", "damaged.exe"});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << c.what << ": " << run.out << run.err;
    }

    // An installer file from before the check (no CRC32 record) is read as
    // it always was.
    std::vector<glue_reference::Record> older(records.begin(), records.end() - 1);
    glue_reference::Record zero = older[0];
    zero.raw[0] = static_cast<std::uint8_t>((zero.raw[0] & 0xE0) | older.size());
    older[0] = zero;
    Write("older.exe", Redirected(file, records.size(), older));
    ToolRun old = Tool({"verify", "older.exe"});
    EXPECT_EQ(old.status, 0) << old.out << old.err;
}

TEST_F(BuildToolTest, SettingsTheInstallerWouldRefuseAreNeverWrittenAndAreReported)
{
    // The manifest refuses what is not a plain name.
    for (const char* line : {"SaverFileName = ..", "ReadmeFileName = ..\\Bubbles.scr", "HelperDllName = . ."}) {
        std::vector<std::string> manifest = GOOD_MANIFEST;
        std::string key = std::string(line).substr(0, std::string(line).find(' '));
        for (std::string& l : manifest) {
            if (l.rfind(key + " =", 0) == 0)
                l = line;
        }
        ToolRun run = Build(manifest, "refused.exe");
        EXPECT_EQ(run.status, 1) << line;
        EXPECT_NE(run.err.find("not a plain file name"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(Folder() / "refused.exe")) << line;
    }

    // No entry may take the whole-file check's name.
    std::vector<std::string> taken = GOOD_MANIFEST;
    taken[20] = "data.name = crc32";
    ToolRun named = Build(taken, "refused.exe");
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("the name CRC32 is the installer file's whole-file check"), std::string::npos)
        << named.err;
    EXPECT_FALSE(fs::exists(Folder() / "refused.exe"));

    // A file whose settings break a rule: `settings` prints them and says
    // so, `verify` names the field.
    ASSERT_EQ(Build(GOOD_MANIFEST).status, 0);
    Bytes file = Read("setup.exe");
    Bytes plain = glue_reference::ScrambleRun(
        Bytes(file.begin() + BLOCK_AT + 8, file.begin() + BLOCK_AT + 8 + SETTINGS_SIZE), "MoonPike", false);
    std::fill(plain.begin() + 760, plain.begin() + 772, 'h');  // HelperDllName without a terminator
    plain[684] = 9;                                             // FinishAction
    Bytes scrambled = glue_reference::ScrambleRun(plain, "MoonPike", true);
    std::copy(scrambled.begin(), scrambled.end(), file.begin() + BLOCK_AT + 8);
    Write("damaged.exe", file);
    ToolRun settings = Tool({"settings", "damaged.exe"});
    EXPECT_EQ(settings.status, 1);
    EXPECT_NE(settings.out.find("SaverFileName       = Bubbles.scr"), std::string::npos) << settings.out;
    EXPECT_NE(settings.err.find("settings damaged"), std::string::npos) << settings.err;
    EXPECT_NE(settings.err.find("HelperDllName"), std::string::npos) << settings.err;
    EXPECT_NE(settings.err.find("FinishAction"), std::string::npos) << settings.err;
    ToolRun verify = Tool({"verify", "damaged.exe"});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.out.find("settings: HelperDllName"), std::string::npos) << verify.out;

    // A damaged length: the installer would refuse the block.
    file = Read("setup.exe");
    file[BLOCK_AT + 4] ^= 0x01;  // 872 -> 873
    Write("length.exe", file);
    verify = Tool({"verify", "length.exe"});
    EXPECT_EQ(verify.status, 1);
    EXPECT_NE(verify.out.find("settings: the settings block's length is 873, not 872"), std::string::npos)
        << verify.out;
}
