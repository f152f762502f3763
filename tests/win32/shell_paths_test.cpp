// Install paths in the Windows directory, their 8.3 forms and the
// case-insensitive search. Runs against hostwin natively and against real
// Win32 under Wine; both must pass alike.
#include "shell/shell.h"
#include "tests/win32/shell_machine.h"

#include <cstring>
#include <string>

namespace {

// The alias that the file system keeps for the file, as FindFirstFileA
// reports it, or "<missing>".
std::string AliasOf(const std::string& path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return "<missing>";
    FindClose(search);
    return found.cAlternateFileName;
}

}  // namespace

CASE(windows_path_joins_the_windows_directory_and_the_name)
{
    std::string dir = machine::WindowsDirectory();
    CHECK(!dir.empty() && dir.back() != '\\');
    CHECK_TEXT(WindowsPath("saver.scr"), dir + "\\saver.scr");
    CHECK_TEXT(WindowsPath(""), dir + "\\");
    // One buffer, overwritten by every call.
    char* first = WindowsPath("a.scr");
    char* second = WindowsPath("b.scr");
    CHECK(first == second);
    CHECK_TEXT(first, dir + "\\b.scr");
    CHECK(ShortWindowsPath("c.scr") == first);
}

CASE(a_path_that_does_not_fit_the_buffer_is_empty_not_cut)
{
    std::size_t room = SHELL_PATH_SIZE - 1 - (machine::WindowsDirectory().size() + 1);
    std::string longest(room, 'n');
    CHECK_TEXT(WindowsPath(longest.c_str()), machine::InWindows(longest));
    CHECK_EQ(std::strlen(WindowsPath(longest.c_str())), SHELL_PATH_SIZE - 1);
    std::string tooLong(room + 1, 'n');
    CHECK_TEXT(WindowsPath(tooLong.c_str()), "");
    CHECK_TEXT(ShortWindowsPath(tooLong.c_str()), "");
    std::string tooLongWithSpace = "a " + tooLong;
    CHECK_TEXT(ShortWindowsPath(tooLongWithSpace.c_str()), "");
}

CASE(the_windows_directory_decides_the_backslash_and_its_absence_the_fallback)
{
    if (!machine::Sandboxed(machine::CAN_MOVE_WINDOWS_DIRECTORY, "a Windows directory of its own"))
        return;
    machine::UseWindowsDirectory("C:\\WINDOWS");
    CHECK_TEXT(WindowsPath("saver.scr"), "C:\\WINDOWS\\saver.scr");
    machine::UseWindowsDirectory("C:\\");
    CHECK_TEXT(WindowsPath("saver.scr"), "C:\\saver.scr");
    CHECK_TEXT(ShortWindowsPath("My Fish Saver.scr"), "C:\\My Fish Saver.scr");
    machine::UseNoWindowsDirectory();
    CHECK_TEXT(WindowsPath("saver.scr"), "c:\\win95\\saver.scr");
    CHECK_TEXT(ShortWindowsPath("saver.scr"), "c:\\win95\\saver.scr");
    // A directory that leaves no room for the name gives no path, not the
    // fallback; one character less leaves room for the backslash.
    std::string deep = "C:\\" + std::string(SHELL_PATH_SIZE - 4, 'd');
    machine::UseWindowsDirectory(deep.c_str());
    CHECK_TEXT(WindowsPath("saver.scr"), "");
    CHECK_TEXT(WindowsPath(""), "");
    deep.pop_back();
    machine::UseWindowsDirectory(deep.c_str());
    CHECK_TEXT(WindowsPath(""), deep + "\\");
    CHECK_TEXT(WindowsPath("s"), "");
    machine::RestoreWindowsDirectory();
}

// Names that the short-name test calls short keep their form even when the
// file system keeps an alias for them; long names take the alias when
// there is one.
CASE(short_name_test_table)
{
    struct Row {
        const char* name;
        bool isShort;
    };
    const Row rows[] = {
        {"SAVER.SCR", true},       // 5 + 3
        {"ABCDEFGH.SCR", true},    // 8 + 3
        {"ABC", true},             // no separator
        {"A_B.X", true},           // the underscore is a name character
        {".SCR", true},            // 0 + 3
        {"AB[CD", true},           // '[' is a separator here, though not in 8.3 names
        {"ABCDEFGHI.SCR", false},  // nine characters before the dot
        {"ABCDEFGHI", false},      // nine characters
        {"AB.HTML", false},        // four characters after the dot
        {"MY SAVER.SCR", false},   // a space
        {"SAVER-1.SCR", false},    // a hyphen
        {"A.B.C", false},          // two separators
        {"ABCDEF~1.SCR", false},   // the tilde and the dot are two separators
    };
    for (const Row& row : rows) {
        std::string path = machine::InWindows(row.name);
        machine::WriteWhole(path, "x");
        std::string alias = AliasOf(path);
        std::string expected = row.isShort || alias.empty() ? path : machine::InWindows(alias);
        CHECK_TEXT(ShortWindowsPath(row.name), expected);
        DeleteFileA(path.c_str());
    }
    // The rows that tell the test apart from the file system's own rule.
    machine::WriteWhole(machine::InWindows("AB[CD"), "x");
    CHECK(!AliasOf(machine::InWindows("AB[CD")).empty());
    DeleteFileA(machine::InWindows("AB[CD").c_str());
    machine::WriteWhole(machine::InWindows("MY SAVER.SCR"), "x");
    CHECK(!AliasOf(machine::InWindows("MY SAVER.SCR")).empty());
    DeleteFileA(machine::InWindows("MY SAVER.SCR").c_str());
    // The empty name is short: nothing to scan.
    CHECK_TEXT(ShortWindowsPath(""), machine::InWindows(""));
}

CASE(a_long_name_takes_the_alias_of_its_file_or_stays_long)
{
    std::string path = machine::InWindows("My Fish Saver.scr");
    machine::WriteWhole(path, "saver");
    char shortPath[MAX_PATH] = {};
    CHECK(GetShortPathNameA(path.c_str(), shortPath, MAX_PATH) > 0);
    std::string alias = std::string(shortPath).substr(std::string(shortPath).rfind('\\') + 1);
    CHECK(!alias.empty() && alias != "My Fish Saver.scr");
    CHECK_TEXT(ShortWindowsPath("My Fish Saver.scr"), machine::InWindows(alias));
    // The alias names the same file.
    std::string content;
    CHECK(machine::ReadWhole(ShortWindowsPath("My Fish Saver.scr"), content));
    CHECK_TEXT(content, "saver");
    DeleteFileA(path.c_str());

    CHECK_TEXT(ShortWindowsPath("No Such Saver.scr"), machine::InWindows("No Such Saver.scr"));

    // An 8.3 name that the test calls long has no other alias.
    machine::WriteWhole(machine::InWindows("ABCDEF~1.SCR"), "x");
    CHECK_TEXT(ShortWindowsPath("ABCDEF~1.SCR"), machine::InWindows("ABCDEF~1.SCR"));
    DeleteFileA(machine::InWindows("ABCDEF~1.SCR").c_str());
}

CASE(find_no_case_folds_only_ascii_letters)
{
    struct Row {
        const char* text;
        const char* pattern;
        int position;
    };
    const Row rows[] = {
        {"Ocean SCREENSAVER", "screensaver", 7},
        {"Fish Screen Saver", "screen saver", 6},
        {"abc", "", 1},                  // the empty pattern is found at once
        {"", "", 1},
        {"", "a", 0},
        {"ab", "abc", 0},                // longer than the text
        {"aab", "ab", 2},                // the first start that matches
        {"abcabc", "CA", 3},
        {"xyz", "xyz", 1},               // the whole text
        {"xyz", "yzz", 0},               // nothing past the end
        {"@[\\]^_", "`{|}~\x7F", 0},     // only A-Z fold: '@' is not '`'
        {"\xC4\xD6", "\xE4\xF6", 0},     // nor letters above ASCII
        {"[RENAME]\r\n", "[Rename]\r\n", 1},
    };
    for (const Row& row : rows) {
        int found = FindNoCase(row.text, row.pattern);
        if (found != row.position)
            std::printf("    FindNoCase(\"%s\", \"%s\")\n", machine::Visible(row.text).c_str(),
                        machine::Visible(row.pattern).c_str());
        CHECK_EQ(found, row.position);
    }
}

int main()
{
    return check::RunAll("shell_paths", PLATFORM_NAME);
}
