// Behaviour of the kernel32 path calls that install paths and documents
// rely on: the Windows and temporary directories, 8.3 aliases and file
// searches, environment strings. Runs against hostwin natively and against
// real Win32 under Wine; both must pass alike. Aliases differ between file
// systems, so the cases ask for them and check their form, never a
// spelling.
#include "base/text.h"
#include "platform/win32.h"
#include "tests/win32/check.h"

#include <cstring>
#include <string>

namespace {

constexpr DWORD UNSET_ERROR = 0xdeadbeef;

std::string WindowsDirectory()
{
    char buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    CHECK(length > 0 && length < sizeof buffer);
    return std::string(buffer, length);
}

std::string InWindows(const char* name)
{
    return WindowsDirectory() + "\\" + name;
}

void WriteText(const std::string& path, const char* text)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(file);
}

std::string ReadText(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[256];
    DWORD count = 0;
    ReadFile(file, buffer, sizeof buffer, &count, nullptr);
    CloseHandle(file);
    return std::string(buffer, count);
}

// An alias has the form of an 8.3 name: up to 8 characters, at most one
// dot and up to 3 after it, no space.
bool LooksLikeAlias(const char* alias)
{
    std::size_t length = std::strlen(alias);
    const char* dot = std::strchr(alias, '.');
    if (length == 0 || length > 12 || std::strchr(alias, ' ') != nullptr)
        return false;
    if (dot == nullptr)
        return length <= 8;
    return std::strchr(dot + 1, '.') == nullptr && dot - alias <= 8 && length - (dot - alias) - 1 <= 3;
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    return CompareNoCase(a.data(), a.size(), b.data(), b.size()) == 0;
}

const char* const SHORT_NAMES[] = {"SP_SAVER.SCR", "sp_a.txt", "SP-1.SCR", "SPABC~1.SCR", "SP_NOEXT"};
const char* const LONG_NAMES[] = {"sp Paths Saver.scr", "sp_paths_long_name.scr", "sp.paths.scr",
                                  "SP_PATHS.HTML", "sp_paths_long_name2.scr"};

}  // namespace

CASE(directories_are_reported_with_their_lengths_or_the_size_needed)
{
    struct Row {
        const char* what;
        bool temp;
    };
    const Row rows[] = {{"windows", false}, {"temp", true}};
    for (const Row& row : rows) {
        char full[MAX_PATH];
        SetLastError(UNSET_ERROR);
        DWORD length = row.temp ? GetTempPathA(sizeof full, full) : GetWindowsDirectoryA(full, sizeof full);
        CHECK(length > 2 && length < MAX_PATH);
        CHECK_EQ(length, std::strlen(full));
        CHECK_EQ(GetLastError(), UNSET_ERROR);
        CHECK(full[1] == ':' && full[2] == '\\');
        // The temporary directory ends in a backslash, the Windows
        // directory does not (it is no root).
        CHECK_EQ(full[length - 1] == '\\', row.temp);
        char exact[MAX_PATH];
        DWORD fits = row.temp ? GetTempPathA(length + 1, exact) : GetWindowsDirectoryA(exact, length + 1);
        CHECK_EQ(fits, length);
        CHECK(std::strcmp(exact, full) == 0);
        char small[MAX_PATH];
        std::memset(small, '#', sizeof small);
        DWORD needed = row.temp ? GetTempPathA(length, small) : GetWindowsDirectoryA(small, length);
        CHECK_EQ(needed, length + 1);
    }
}

CASE(names_that_are_8_3_have_no_alias)
{
    for (const char* name : SHORT_NAMES) {
        std::string path = InWindows(name);
        WriteText(path, name);
        WIN32_FIND_DATAA found;
        std::memset(&found, '#', sizeof found);
        SetLastError(UNSET_ERROR);
        HANDLE search = FindFirstFileA(path.c_str(), &found);
        CHECK(search != INVALID_HANDLE_VALUE);
        CHECK_EQ(GetLastError(), UNSET_ERROR);
        CHECK(std::strcmp(found.cFileName, name) == 0);
        CHECK_EQ(found.cAlternateFileName[0], '\0');
        CHECK_EQ(found.nFileSizeLow, std::strlen(name));
        CHECK_EQ(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
        CHECK(FindClose(search));
        char shortPath[MAX_PATH];
        CHECK_EQ(GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath), path.size());
        CHECK(path == shortPath);
        DeleteFileA(path.c_str());
    }
}

CASE(long_names_have_an_alias_that_opens_the_same_file)
{
    for (const char* name : LONG_NAMES)
        WriteText(InWindows(name), name);
    std::string aliases[sizeof LONG_NAMES / sizeof LONG_NAMES[0]];
    int index = 0;
    for (const char* name : LONG_NAMES) {
        std::string path = InWindows(name);
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(path.c_str(), &found);
        CHECK(search != INVALID_HANDLE_VALUE);
        FindClose(search);
        CHECK(std::strcmp(found.cFileName, name) == 0);
        CHECK(LooksLikeAlias(found.cAlternateFileName));
        aliases[index] = found.cAlternateFileName;
        // GetShortPathNameA puts the same alias in the name's place.
        char shortPath[MAX_PATH];
        SetLastError(UNSET_ERROR);
        DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
        CHECK_EQ(GetLastError(), UNSET_ERROR);
        CHECK_EQ(length, std::strlen(shortPath));
        CHECK(InWindows(found.cAlternateFileName) == shortPath);
        // The alias names the file: it opens, and a search by it finds the
        // long name.
        CHECK(ReadText(shortPath) == name);
        WIN32_FIND_DATAA byAlias;
        search = FindFirstFileA(shortPath, &byAlias);
        CHECK(search != INVALID_HANDLE_VALUE);
        FindClose(search);
        CHECK(std::strcmp(byAlias.cFileName, name) == 0);
        CHECK(std::strcmp(byAlias.cAlternateFileName, found.cAlternateFileName) == 0);
        ++index;
    }
    // Every long name has an alias of its own.
    for (int i = 0; i < index; ++i) {
        for (int j = i + 1; j < index; ++j)
            CHECK(!SameNoCase(aliases[i], aliases[j]));
    }
    for (const char* name : LONG_NAMES)
        DeleteFileA(InWindows(name).c_str());
}

CASE(short_paths_spell_each_folder_as_the_file_system_does)
{
    std::string windows = WindowsDirectory();
    WriteText(InWindows("sp_case.txt"), "case");
    std::string asked = windows + "\\SP_CASE.TXT";
    for (char& c : asked) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    }
    asked[0] = windows[0];
    char shortPath[MAX_PATH];
    CHECK_EQ(GetShortPathNameA(asked.c_str(), shortPath, sizeof shortPath), asked.size());
    CHECK(InWindows("sp_case.txt") == shortPath);
    // Room for the path but not its terminator: the size needed.
    CHECK_EQ(GetShortPathNameA(asked.c_str(), shortPath, static_cast<DWORD>(asked.size())), asked.size() + 1);
    DeleteFileA(InWindows("sp_case.txt").c_str());
}

CASE(missing_files_have_no_short_path_and_are_not_found)
{
    struct Row {
        const char* name;
        DWORD findError;
    };
    const Row rows[] = {
        {"sp no such file.scr", ERROR_FILE_NOT_FOUND},
        {"sp no such folder\\file.scr", ERROR_PATH_NOT_FOUND},
    };
    for (const Row& row : rows) {
        std::string path = InWindows(row.name);
        char shortPath[MAX_PATH];
        SetLastError(UNSET_ERROR);
        CHECK_EQ(GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath), 0u);
        CHECK_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        WIN32_FIND_DATAA found;
        SetLastError(UNSET_ERROR);
        CHECK(FindFirstFileA(path.c_str(), &found) == INVALID_HANDLE_VALUE);
        CHECK_EQ(GetLastError(), row.findError);
    }
}

CASE(a_search_finds_a_folder_but_not_a_name_ending_in_a_separator)
{
    std::string windows = WindowsDirectory();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(windows.c_str(), &found);
    CHECK(search != INVALID_HANDLE_VALUE);
    CHECK(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CHECK(SameNoCase(found.cFileName, windows.substr(3)));
    FindClose(search);
    SetLastError(UNSET_ERROR);
    CHECK(FindFirstFileA((windows + "\\").c_str(), &found) == INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

CASE(environment_strings_expand_defined_names_and_keep_the_rest)
{
    std::string windows = WindowsDirectory();
    struct Row {
        const char* source;
        std::string expected;
    };
    const Row rows[] = {
        {"%SystemRoot%\\system32\\NOTEPAD.EXE %1", windows + "\\system32\\NOTEPAD.EXE %1"},
        {"%SYSTEMROOT%", windows},
        {"%windir%\\x", windows + "\\x"},
        {"%SP_NO_SUCH_VARIABLE%\\x", "%SP_NO_SUCH_VARIABLE%\\x"},
        {"%% 100% %", "%% 100% %"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Row& row : rows) {
        char out[MAX_PATH];
        SetLastError(UNSET_ERROR);
        DWORD size = ExpandEnvironmentStringsA(row.source, out, sizeof out);
        CHECK_EQ(size, row.expected.size() + 1);
        CHECK(row.expected == out);
        CHECK_EQ(GetLastError(), UNSET_ERROR);
        // Without room for the result, the size needed is reported.
        char small[2];
        if (row.expected.size() > 1)
            CHECK_EQ(ExpandEnvironmentStringsA(row.source, small, sizeof small), row.expected.size() + 1);
    }
}

int main()
{
    return check::RunAll("paths_calls", PLATFORM_NAME);
}

// What an installer puts in the registry from its UTF-16 version texts:
// the ANSI code page's letters (é stays é in the Western code pages, the
// host's and Wine's alike), and the default character for a letter the
// code page lacks (a Chinese one, which no Western code page fits even
// roughly), reported as used. A zero size asks for the size.
CASE(wide_text_becomes_ansi_with_the_default_character_for_what_it_lacks)
{
    const WCHAR text[] = {'C', 0xE9, 'c', 'i', 'l', 'e', ' ', 0x4E00, 0};
    CHECK_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr), 9);
    char out[16] = {};
    BOOL used = FALSE;
    CHECK_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, &used), 9);
    CHECK(std::strcmp(out, "C\xE9" "cile ?") == 0);
    CHECK(used == TRUE);
    used = TRUE;
    CHECK_EQ(WideCharToMultiByte(CP_ACP, 0, text, 6, out, sizeof out, nullptr, &used), 6);
    CHECK(used == FALSE);
    SetLastError(UNSET_ERROR);
    CHECK_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, out, 4, nullptr, nullptr), 0);
    CHECK_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Windows NT, as today's Windows and Wine are: the top bit is clear.
    CHECK((GetVersion() & 0x80000000u) == 0);
}
