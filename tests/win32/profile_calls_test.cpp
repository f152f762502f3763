// Behaviour of WritePrivateProfileStringA, which activates the screensaver
// in system.ini: where a bare file name lives, and the exact bytes of the
// file after each kind of edit. Runs against hostwin natively and against
// real Win32 under Wine; both must pass alike. (The files here keep to
// CR LF and to no blank lines or spaces around '=': on such files every
// Win32 writes the same bytes.)
#include "platform/win32.h"
#include "tests/win32/check.h"

#include <cstring>
#include <string>

namespace {

// Builds the full path of a file named name in the Windows directory. The tests give
// WritePrivateProfileStringA a bare name and then read this path, so a bare name must land in the
// Windows directory. GetWindowsDirectoryA returns the length without the terminator, which is why
// the string is cut to length.
std::string InWindows(const char* name)
{
    char buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    return std::string(buffer, length) + "\\" + name;
}

// Writes the bytes exactly as given, with no line end translation; CREATE_ALWAYS truncates any
// file already there. Only the open is checked, not the count written.
void WriteBytes(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Gives "<missing>" when the file cannot be opened, so a case that expects a file but finds none
// fails with a readable text. A single read of at most 1024 bytes is enough for every expected
// text here.
std::string ReadBytes(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[1024];
    DWORD count = 0;
    ReadFile(file, buffer, sizeof buffer, &count, nullptr);
    CloseHandle(file);
    return std::string(buffer, count);
}

// Shows a mismatch with its line breaks visible.
void Show(const char* label, const std::string& text)
{
    // The indent puts the expected and written lines under the "case:" line printed by the caller.
    std::printf("      %s: ", label);
    for (char c : text) {
        if (c == '\r')
            std::printf("\\r");
        else if (c == '\n')
            std::printf("\\n");
        else
            std::printf("%c", c);
    }
    std::printf("\n");
}

// One edit: the file's bytes before, the three arguments to WritePrivateProfileStringA, and the
// exact bytes expected after. The cases show that a null value removes the key and a null key
// removes the whole section.
struct EditCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

const EditCase EDIT_CASES[] = {
    {"a missing file is made", nullptr, "boot", "SCRNSAVE.EXE", "C:\\WINDOWS\\SAVER~1.SCR",
     "[boot]\r\nSCRNSAVE.EXE=C:\\WINDOWS\\SAVER~1.SCR\r\n"},
    {"a new section follows a last line without a break", "a=1", "boot", "key", "val",
     "a=1\r\n[boot]\r\nkey=val\r\n"},
    {"a new section goes at the end", "[other]\r\nb=2\r\n", "boot", "key", "val",
     "[other]\r\nb=2\r\n[boot]\r\nkey=val\r\n"},
    {"a new key ends its section", "[boot]\r\na=1\r\n[other]\r\nb=2\r\n", "boot", "key", "val",
     "[boot]\r\na=1\r\nkey=val\r\n[other]\r\nb=2\r\n"},
    {"a new key after a last line without a break", "[boot]\r\na=1", "boot", "key", "val",
     "[boot]\r\na=1\r\nkey=val\r\n"},
    {"a new key in an empty section", "[boot]\r\n", "boot", "key", "val", "[boot]\r\nkey=val\r\n"},
    {"a key of another section does not count", "[other]\r\nkey=x\r\n[boot]\r\na=1\r\n", "boot", "key",
     "val", "[other]\r\nkey=x\r\n[boot]\r\na=1\r\nkey=val\r\n"},
    {"a value is replaced, names in any case", "[Boot]\r\nKEY=old\r\nz=9\r\n", "BOOT", "key", "new",
     "[Boot]\r\nKEY=new\r\nz=9\r\n"},
    {"a replaced key loses the blanks around it", "[sec]\r\n  a = 1 \r\n; note\r\n[x]\r\nb=2\r\n", "sec",
     "a", "new", "[sec]\r\na=new\r\n; note\r\n[x]\r\nb=2\r\n"},
    {"no value removes the key", "[sec]\r\na=1\r\nb=2\r\n", "sec", "a", nullptr, "[sec]\r\nb=2\r\n"},
    {"no key removes the section", "[sec]\r\na=1\r\nb=2\r\n[x]\r\nc=3\r\n", "sec", nullptr, nullptr,
     "[x]\r\nc=3\r\n"},
};

}  // namespace

CASE(each_edit_gives_the_expected_bytes)
{
    std::string path = InWindows("sp_profile.ini");
    for (const EditCase& c : EDIT_CASES) {
        // Deleting first makes a null before mean no file at all, and keeps one case's output from
        // becoming the next case's input.
        DeleteFileA(path.c_str());
        if (c.before != nullptr)
            WriteBytes(path, c.before);
        // Only the bare name is passed, so this also checks that the file is placed where
        // InWindows looks.
        CHECK(WritePrivateProfileStringA(c.section, c.key, c.value, "sp_profile.ini"));
        std::string after = ReadBytes(path);
        // Both texts are printed with their CR and LF shown before the failing check, since a
        // difference in line breaks is otherwise invisible.
        if (after != c.after) {
            std::printf("    case: %s\n", c.name);
            Show("expected", c.after);
            Show("written ", after);
            CHECK(after == c.after);
        }
    }
    // Removes the file left by the last case.
    DeleteFileA(path.c_str());
}

CASE(a_path_names_the_file_itself)
{
    std::string path = InWindows("sp_profile_full.ini");
    DeleteFileA(path.c_str());
    // A full path is used as given and is not moved into the Windows directory.
    CHECK(WritePrivateProfileStringA("s", "k", "v", path.c_str()));
    CHECK(ReadBytes(path) == "[s]\r\nk=v\r\n");
    DeleteFileA(path.c_str());
}

CASE(no_section_writes_nothing_and_fails)
{
    std::string path = InWindows("sp_profile_flush.ini");
    WriteBytes(path, "[sec]\r\na=1\r\n");
    // With section, key and value all null, the call returns FALSE, and the check that follows
    // shows the file's bytes stay as they were.
    CHECK(!WritePrivateProfileStringA(nullptr, nullptr, nullptr, "sp_profile_flush.ini"));
    CHECK(ReadBytes(path) == "[sec]\r\na=1\r\n");
    DeleteFileA(path.c_str());
}

int main()
{
    // Runs every CASE in this file and labels the results with the platform's name.
    return check::RunAll("profile_calls", PLATFORM_NAME);
}
