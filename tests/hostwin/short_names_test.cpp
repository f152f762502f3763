// How hostwin makes 8.3 aliases: the form Windows gives them (BASE~N.EXT),
// unique in the folder, the same on every run, and usable as names. (That
// names which already are 8.3 names have none, and that an alias opens its
// file, is the Win32 behaviour suite's.)
#include "hostwin/core/short_names.h"
#include "tests/hostwin/machine_fixture.h"

#include <cstring>

namespace {

std::string AliasOf(const std::string& name)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(("C:\\WINDOWS\\" + name).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return "<not found>";
    FindClose(search);
    return found.cAlternateFileName;
}

}  // namespace

using ShortNames = MachineTest;

TEST_F(ShortNames, TheShortNameTestFollowsTheVolumesRule)
{
    struct Case {
        const char* name;
        bool isShort;
    };
    const Case cases[] = {
        {"SAVER.SCR", true},     {"abcdefgh.scr", true}, {"ABC", true},           {"A_B.X", true},
        {"SAVER-1.SCR", true},   {"ABCDEF~1.SCR", true}, {".", true},             {"..", true},
        {".SCR", false},         {"ABCDEFGHI", false},   {"AB.HTML", false},      {"MY SAVER.SCR", false},
        {"A.B.C", false},        {"ABC.", false},        {"A+B.SCR", false},      {"\xe9t\xe9.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsShortName(c.name, std::strlen(c.name)), c.isShort) << c.name;
}

TEST_F(ShortNames, AliasesCountUpInNameOrderAndSkipNamesTaken)
{
    for (const char* name : {"My Fish Saver.scr", "My Fish Saver 2.scr", "my.fish.saver.scr", "MYFISH~2.SCR",
                             "Long Name.html", ".hidden", "a+b.scr"})
        WriteFileText(dir / "c" / "WINDOWS" / name, name);
    // "My Fish Saver 2.scr" sorts before "My Fish Saver.scr" and takes ~1;
    // ~2 is a real file's name, so the next long name takes ~3.
    EXPECT_EQ(AliasOf("My Fish Saver 2.scr"), "MYFISH~1.SCR");
    EXPECT_EQ(AliasOf("My Fish Saver.scr"), "MYFISH~3.SCR");
    EXPECT_EQ(AliasOf("my.fish.saver.scr"), "MYFISH~4.SCR");
    EXPECT_EQ(AliasOf("MYFISH~2.SCR"), "");
    EXPECT_EQ(AliasOf("Long Name.html"), "LONGNA~1.HTM");
    EXPECT_EQ(AliasOf(".hidden"), "HIDDEN~1");
    EXPECT_EQ(AliasOf("a+b.scr"), "A_B~1.SCR");
    // The alias names the long file, in any letter case; the real file
    // keeps its own name.
    EXPECT_EQ(ReadFileText(dir / "c" / "WINDOWS" / "My Fish Saver.scr"), "My Fish Saver.scr");
    HANDLE file = CreateFileA("c:\\windows\\myfish~3.scr", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char text[32] = {};
    DWORD count = 0;
    ReadFile(file, text, sizeof text, &count, nullptr);
    CloseHandle(file);
    EXPECT_STREQ(text, "My Fish Saver.scr");
    char shortPath[MAX_PATH];
    EXPECT_EQ(GetShortPathNameA("C:\\WINDOWS\\MYFISH~2.SCR", shortPath, sizeof shortPath), 23u);
    EXPECT_STREQ(shortPath, "C:\\WINDOWS\\MYFISH~2.SCR");
}

TEST_F(ShortNames, FromTheTenthAliasTheBaseGivesUpACharacter)
{
    for (int i = 0; i < 11; ++i)
        WriteFileText(dir / "c" / "WINDOWS" / ("Screen saver " + std::to_string(100 + i) + ".scr"), "x");
    EXPECT_EQ(AliasOf("Screen saver 100.scr"), "SCREEN~1.SCR");
    EXPECT_EQ(AliasOf("Screen saver 108.scr"), "SCREEN~9.SCR");
    EXPECT_EQ(AliasOf("Screen saver 109.scr"), "SCREE~10.SCR");
    EXPECT_EQ(AliasOf("Screen saver 110.scr"), "SCREE~11.SCR");
    char shortPath[MAX_PATH];
    ASSERT_GT(GetShortPathNameA("C:\\WINDOWS\\Screen saver 110.scr", shortPath, sizeof shortPath), 0u);
    EXPECT_STREQ(shortPath, "C:\\WINDOWS\\SCREE~11.SCR");
}

TEST_F(ShortNames, FoldersOnThePathGetTheirAliasesToo)
{
    std::filesystem::create_directories(dir / "c" / "Program Files" / "Fish Tank");
    WriteFileText(dir / "c" / "Program Files" / "Fish Tank" / "fish.scr", "x");
    char shortPath[MAX_PATH];
    ASSERT_GT(GetShortPathNameA("c:\\program files\\fish tank\\FISH.SCR", shortPath, sizeof shortPath), 0u);
    EXPECT_STREQ(shortPath, "c:\\PROGRA~1\\FISHTA~1\\fish.scr");
    HANDLE file = CreateFileA(shortPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
}
