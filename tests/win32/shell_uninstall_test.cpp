// The uninstall entry, read back from the registry. Runs against hostwin
// natively and against real Win32 under Wine; both must pass alike.
#include "shell/shell.h"
#include "tests/win32/shell_machine.h"

#include <cstring>
#include <string>

namespace {

const std::string UNINSTALL_ROOT = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";

void ForgetEntry(const std::string& saverName)
{
    machine::DeleteKey(HKEY_LOCAL_MACHINE, (UNINSTALL_ROOT + saverName).c_str());
}

std::string EntryValue(const std::string& saverName, const char* valueName, DWORD* type = nullptr)
{
    return machine::GetString(HKEY_LOCAL_MACHINE, (UNINSTALL_ROOT + saverName).c_str(), valueName, type);
}

}  // namespace

CASE(display_names_and_the_long_uninstall_command)
{
    struct Row {
        const char* saverFileName;
        const char* displayName;
    };
    const Row rows[] = {
        {"Aquarium.scr", "Aquarium ScreenSaver"},
        {"Ocean Screensaver.scr", "Ocean Screensaver"},
        {"Fish Screen Saver.scr", "Fish Screen Saver"},
        {"abcd", "abcd ScreenSaver"},  // exactly 4 characters: nothing removed
        {"abcde", "a ScreenSaver"},
        {"x", "x ScreenSaver"},
        {"DEEP SCREENSAVER.SCR", "DEEP SCREENSAVER"},
        {"SCREENSAVER", "SCREENS ScreenSaver"},  // the word lost its end with the extension
    };
    for (const Row& row : rows) {
        ForgetEntry(row.saverFileName);
        SaverFileName = row.saverFileName;
        CHECK_EQ(RegisterUninstall(), 1);
        DWORD type = REG_NONE;
        CHECK_TEXT(EntryValue(row.saverFileName, "DisplayName", &type), row.displayName);
        CHECK_EQ(type, REG_SZ);
        type = REG_NONE;
        std::string path = machine::InWindows(row.saverFileName);
        std::string command = path.find(' ') != std::string::npos ? "\"" + path + "\" /U" : path + " /U";
        CHECK_TEXT(EntryValue(row.saverFileName, "UninstallString", &type), command);
        CHECK_EQ(type, REG_SZ);
        CHECK_TEXT(EntryValue(row.saverFileName, "DisplayIcon", &type), path);
        CHECK_EQ(type, REG_SZ);
    }
    SaverFileName = nullptr;
}

CASE(the_command_names_the_long_path_even_when_the_file_has_an_alias)
{
    std::string path = machine::InWindows("My Fish Saver.scr");
    machine::WriteWhole(path, "saver");
    ForgetEntry("My Fish Saver.scr");
    SaverFileName = "My Fish Saver.scr";
    CHECK_EQ(RegisterUninstall(), 1);
    // In quotes, for the space: otherwise Windows would try "C:\...\My"
    // as a program first.
    CHECK_TEXT(EntryValue("My Fish Saver.scr", "UninstallString"), "\"" + path + "\" /U");
    CHECK_TEXT(EntryValue("My Fish Saver.scr", "DisplayName"), "My Fish Saver ScreenSaver");
    SaverFileName = nullptr;
    DeleteFileA(path.c_str());
}

CASE(registering_again_overwrites_the_values)
{
    std::string key = UNINSTALL_ROOT + "Again.scr";
    machine::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "DisplayName", "old name");
    machine::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "UninstallString", "old command");
    machine::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "Publisher", "kept");
    SaverFileName = "Again.scr";
    CHECK_EQ(RegisterUninstall(), 1);
    CHECK_TEXT(EntryValue("Again.scr", "DisplayName"), "Again ScreenSaver");
    CHECK_TEXT(EntryValue("Again.scr", "UninstallString"), machine::InWindows("Again.scr") + " /U");
    CHECK_TEXT(EntryValue("Again.scr", "Publisher"), "kept");
    SaverFileName = nullptr;
}

// The entry is written whole or not at all. A refused second value takes
// the first one with it, and the key when the call made it; in a key that
// was there before, each value gets back what it held.
CASE(a_refused_value_leaves_no_half_entry)
{
    if (!machine::Sandboxed(machine::CAN_PLAN_FAULTS, "registry writes refused on demand"))
        return;
    ForgetEntry("Half.scr");
    SaverFileName = "Half.scr";
    for (const char* plan : {"RegSetValueExA=1\r\n", "RegSetValueExA=2\r\n", "RegCreateKeyExA=1\r\n"}) {
        machine::PlanFaults(plan);
        CHECK_EQ(RegisterUninstall(), 0);
        machine::PlanFaults("");
        CHECK(!machine::KeyExists(HKEY_LOCAL_MACHINE, (UNINSTALL_ROOT + "Half.scr").c_str()));
    }

    std::string key = UNINSTALL_ROOT + "Half.scr";
    machine::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "DisplayName", "old name");
    machine::PlanFaults("RegSetValueExA=2\r\n");
    CHECK_EQ(RegisterUninstall(), 0);
    machine::PlanFaults("");
    CHECK_TEXT(EntryValue("Half.scr", "DisplayName"), "old name");
    CHECK_TEXT(EntryValue("Half.scr", "UninstallString"), "<absent>");
    // The installation that fails later removes only a key it made.
    RemoveNewUninstallEntry();
    CHECK(machine::KeyExists(HKEY_LOCAL_MACHINE, key.c_str()));
    ForgetEntry("Half.scr");
    CHECK_EQ(RegisterUninstall(), 1);
    RemoveNewUninstallEntry();
    CHECK(!machine::KeyExists(HKEY_LOCAL_MACHINE, key.c_str()));
    SaverFileName = nullptr;
}

// The key name is built in 128 characters: 52 for the UnInstall key and
// its backslash leave 75 for the name. A name that does not fit leaves no
// entry at all rather than one under a cut name.
CASE(a_name_too_long_for_the_key_writes_nothing)
{
    std::string fits = std::string(71, 'f') + ".scr";
    std::string tooLong = std::string(72, 'g') + ".scr";
    ForgetEntry(fits);
    ForgetEntry(tooLong);
    ForgetEntry(tooLong.substr(0, 75));
    SaverFileName = fits.c_str();
    CHECK_EQ(RegisterUninstall(), 1);
    CHECK_TEXT(EntryValue(fits, "DisplayName"), std::string(71, 'f') + " ScreenSaver");
    CHECK_TEXT(EntryValue(fits, "UninstallString"), machine::InWindows(fits) + " /U");

    SaverFileName = tooLong.c_str();
    CHECK_EQ(RegisterUninstall(), 0);
    CHECK(!machine::KeyExists(HKEY_LOCAL_MACHINE, (UNINSTALL_ROOT + tooLong).c_str()));
    CHECK(!machine::KeyExists(HKEY_LOCAL_MACHINE, (UNINSTALL_ROOT + tooLong.substr(0, 75)).c_str()));
    SaverFileName = nullptr;
}

CASE(no_name_writes_nothing)
{
    SaverFileName = nullptr;
    CHECK_EQ(RegisterUninstall(), 0);
    SaverFileName = "";
    CHECK_EQ(RegisterUninstall(), 0);
    CHECK_TEXT(EntryValue("", "UninstallString"), "<absent>");
    SaverFileName = nullptr;
}

// The command is built in 128 characters too; only a long Windows
// directory makes it overflow when the key still fits.
CASE(a_command_too_long_writes_nothing_and_no_directory_falls_back)
{
    if (!machine::Sandboxed(machine::CAN_MOVE_WINDOWS_DIRECTORY, "a Windows directory of its own"))
        return;
    ForgetEntry("Deep.scr");
    ForgetEntry("Fallback.scr");
    SaverFileName = "Deep.scr";
    std::string dir = "C:\\" + std::string(113, 'd');  // 116 + "\Deep.scr /U" = 128
    machine::UseWindowsDirectory(dir.c_str());
    CHECK_EQ(RegisterUninstall(), 0);
    CHECK(!machine::KeyExists(HKEY_LOCAL_MACHINE, (UNINSTALL_ROOT + "Deep.scr").c_str()));
    dir.pop_back();
    machine::UseWindowsDirectory(dir.c_str());
    CHECK_EQ(RegisterUninstall(), 1);
    CHECK_TEXT(EntryValue("Deep.scr", "UninstallString"), dir + "\\Deep.scr /U");

    machine::UseNoWindowsDirectory();
    SaverFileName = "Fallback.scr";
    CHECK_EQ(RegisterUninstall(), 1);
    CHECK_TEXT(EntryValue("Fallback.scr", "UninstallString"), "c:\\win95\\Fallback.scr /U");
    machine::RestoreWindowsDirectory();
    SaverFileName = nullptr;
}

// The command line of a path, in the path buffer's room: quoted when the
// path holds a space, refused whole (and empty) when it does not fit or the
// path is empty, and the same when out is the path itself, as the
// finishing action builds it.
CASE(quoted_command_quotes_a_spaced_path_in_place_and_refuses_one_too_long)
{
    struct Row {
        std::string path;
        const char* argument;
        int result;
        std::string line;
    };
    // With " /U" it fills the buffer to its last byte; the spaced one
    // with its quotes and " /s" too.
    std::string plain(SHELL_PATH_SIZE - 1 - 3, 'p');
    std::string spaced = "a " + std::string(SHELL_PATH_SIZE - 1 - 3 - 2 - 2, 'p');
    const Row rows[] = {
        {"C:\\WINDOWS\\saver.scr", " /s", 1, "C:\\WINDOWS\\saver.scr /s"},
        {"C:\\WINDOWS\\My Saver.scr", " /U", 1, "\"C:\\WINDOWS\\My Saver.scr\" /U"},
        {" ", " /s", 1, "\" \" /s"},
        {"", " /U", 0, ""},
        {plain, " /U", 1, plain + " /U"},
        {plain + "p", " /U", 0, ""},
        {spaced, " /s", 1, "\"" + spaced + "\" /s"},
        {spaced + "p", " /s", 0, ""},
    };
    for (const Row& row : rows) {
        char out[SHELL_PATH_SIZE];
        std::memset(out, 'x', sizeof out);
        CHECK_EQ(QuotedCommand(out, row.path.c_str(), row.argument), row.result);
        CHECK_TEXT(out, row.line);
        char inPlace[SHELL_PATH_SIZE];
        std::memcpy(inPlace, row.path.c_str(), row.path.size() + 1);
        CHECK_EQ(QuotedCommand(inPlace, inPlace, row.argument), row.result);
        CHECK_TEXT(inPlace, row.line);
    }
}

CASE(write_machine_string_creates_the_key_and_writes_the_text_with_its_nul)
{
    const char* key = "SOFTWARE\\saverpack tests\\nested\\deeper";
    CHECK_EQ(WriteMachineString(key, "Text", "hello"), 1);
    DWORD type = REG_NONE;
    CHECK_TEXT(machine::GetString(HKEY_LOCAL_MACHINE, key, "Text", &type), "hello");
    CHECK_EQ(type, REG_SZ);
    // The stored size counts the NUL.
    HKEY opened = nullptr;
    CHECK_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, key, &opened), ERROR_SUCCESS);
    char buffer[16] = {};
    DWORD size = sizeof buffer;
    CHECK_EQ(RegQueryValueExA(opened, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
             ERROR_SUCCESS);
    CHECK_EQ(size, 6u);
    RegCloseKey(opened);
    CHECK_EQ(WriteMachineString(key, "Text", ""), 1);
    CHECK_TEXT(machine::GetString(HKEY_LOCAL_MACHINE, key, "Text"), "");
    CHECK_EQ(WriteMachineString(key, nullptr, "default"), 1);
    CHECK_TEXT(machine::GetString(HKEY_LOCAL_MACHINE, key, nullptr), "default");
}

int main()
{
    return check::RunAll("shell_uninstall", PLATFORM_NAME);
}
