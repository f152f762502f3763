// Renaming and deleting files at the next start of Windows: MoveFileExA
// first, the "[Rename]" section of WinInit.Ini when it refuses. Every edit
// is compared byte for byte with the file it must give. Runs against
// hostwin natively and against real Win32 under Wine; both must pass alike.
#include "shell/shell.h"
#include "tests/win32/shell_machine.h"

#include <string>

using namespace std::string_literals;

namespace {

const std::string MISSING = "<missing>";
const std::string HEADER = "[Rename]\r\n";
const char* const README = "C:\\TEMP\\readme.txt";
const std::string LINE = "NUL=C:\\TEMP\\readme.txt\r\n";

std::string WinInit()
{
    return machine::InWindows("WinInit.Ini");
}

void SetWinInit(const std::string& content)
{
    DeleteFileA(WinInit().c_str());
    if (content != MISSING)
        machine::WriteWhole(WinInit(), content);
}

std::string WinInitContent()
{
    std::string content;
    return machine::ReadWhole(WinInit(), content) ? content : MISSING;
}

}  // namespace

CASE(move_file_ex_comes_first_and_leaves_wininit_alone)
{
    machine::RefuseDelayedMoves(false);
    SetWinInit(MISSING);
    std::string doomed = machine::InWindows("sp_doomed.txt");
    machine::WriteWhole(doomed, "x");
    CHECK(DeleteAtReboot(doomed.c_str(), nullptr) != 0);
    CHECK(machine::PendingMoves().find(doomed) != std::string::npos);
    CHECK_TEXT(WinInitContent(), MISSING);
    // Until Windows starts again the file stays.
    CHECK(machine::Exists(doomed));
    DeleteFileA(doomed.c_str());
}

CASE(wininit_edits)
{
    struct Row {
        const char* name;
        std::string before;
        const char* newName;
        std::string after;
    };
    const Row rows[] = {
        {"missing file", MISSING, nullptr, HEADER + LINE},
        {"empty file", "", nullptr, HEADER + LINE},
        {"no section", "[boot]\r\nSCRNSAVE.EXE=x\r\n", nullptr, "[boot]\r\nSCRNSAVE.EXE=x\r\n" + HEADER + LINE},
        {"last line without line break", "[boot]\r\nx=1", nullptr, "[boot]\r\nx=1" + HEADER + LINE},
        {"section", HEADER + "NUL=C:\\old.txt\r\n", nullptr, HEADER + LINE + "NUL=C:\\old.txt\r\n"},
        {"section among others", "[a]\r\nk=v\r\n[Rename]\r\nNUL=C:\\o\r\n[b]\r\nz=1\r\n", nullptr,
         "[a]\r\nk=v\r\n[Rename]\r\n" + LINE + "NUL=C:\\o\r\n[b]\r\nz=1\r\n"},
        {"empty section at the end", "[boot]\r\n" + HEADER, nullptr, "[boot]\r\n" + HEADER + LINE},
        {"header in capitals", "[RENAME]\r\nNUL=C:\\o\r\n", nullptr, "[RENAME]\r\n" + LINE + "NUL=C:\\o\r\n"},
        {"header with a bare LF", "[Rename]\nNUL=C:\\o\n", nullptr, "[Rename]\nNUL=C:\\o\n" + HEADER + LINE},
        {"line present in other case", HEADER + "nul=c:\\temp\\README.TXT\r\n", nullptr,
         HEADER + "nul=c:\\temp\\README.TXT\r\n"},
        {"line present later in the section", HEADER + "NUL=C:\\o\r\n" + LINE, nullptr,
         HEADER + "NUL=C:\\o\r\n" + LINE},
        {"line only before the header", LINE + HEADER + "NUL=C:\\o\r\n", nullptr,
         LINE + HEADER + LINE + "NUL=C:\\o\r\n"},
        {"rename", HEADER, "C:\\new.txt", HEADER + "C:\\new.txt=C:\\TEMP\\readme.txt\r\n"},
        {"rename where a deletion is present", HEADER + LINE, "C:\\new.txt",
         HEADER + "C:\\new.txt=C:\\TEMP\\readme.txt\r\n" + LINE},
        // A zero byte ends the text for the searches; what lies behind it
        // is kept, and a new section goes where the text ends.
        {"zero byte before the section", "[boot]\r\n\0"s + HEADER + LINE, nullptr,
         "[boot]\r\n" + HEADER + LINE + "\0"s + HEADER + LINE},
        {"zero byte in the section", HEADER + "NUL=C:\\o\r\n\0tail\r\n"s, nullptr,
         HEADER + LINE + "NUL=C:\\o\r\n\0tail\r\n"s},
        {"zero byte before the line", HEADER + "\0"s + LINE, nullptr, HEADER + LINE + "\0"s + LINE},
        {"zero byte at the end", "[boot]\r\n\0"s, nullptr, "[boot]\r\n" + HEADER + LINE + "\0"s},
        {"zero byte first", "\0[boot]\r\n"s, nullptr, HEADER + LINE + "\0[boot]\r\n"s},
    };
    machine::RefuseDelayedMoves(true);
    for (const Row& row : rows) {
        SetWinInit(row.before);
        int result = DeleteAtReboot(README, row.newName);
        std::string after = WinInitContent();
        if (result != 1 || after != row.after)
            std::printf("    case \"%s\"\n", row.name);
        CHECK_EQ(result, 1);
        CHECK_TEXT(after, row.after);
    }
    machine::RefuseDelayedMoves(false);
    SetWinInit(MISSING);
}

CASE(a_second_call_finds_its_own_line)
{
    machine::RefuseDelayedMoves(true);
    SetWinInit(MISSING);
    CHECK_EQ(DeleteAtReboot(README, nullptr), 1);
    CHECK_EQ(DeleteAtReboot(README, nullptr), 1);
    CHECK_EQ(DeleteAtReboot("C:\\TEMP\\other.txt", nullptr), 1);
    CHECK_EQ(DeleteAtReboot("c:\\temp\\README.txt", nullptr), 1);
    CHECK_TEXT(WinInitContent(), HEADER + "NUL=C:\\TEMP\\other.txt\r\n" + LINE);
    // The path buffer is the caller's: a WindowsPath result survives.
    char* path = WindowsPath("sp_saver.scr");
    CHECK_EQ(DeleteAtReboot(path, nullptr), 1);
    CHECK_TEXT(path, machine::InWindows("sp_saver.scr"));
    CHECK_TEXT(WinInitContent(),
               HEADER + "NUL=" + machine::InWindows("sp_saver.scr") + "\r\nNUL=C:\\TEMP\\other.txt\r\n" + LINE);
    machine::RefuseDelayedMoves(false);
    SetWinInit(MISSING);
}

// Two full paths, the equals sign and CR LF make the longest line; longer
// names fail without touching the file.
CASE(names_too_long_fail_and_leave_the_file)
{
    machine::RefuseDelayedMoves(true);
    const std::string before = "[boot]\r\n";
    std::string existing = "C:\\" + std::string(2 * SHELL_PATH_SIZE, 'x');
    SetWinInit(before);
    CHECK_EQ(DeleteAtReboot(existing.c_str(), nullptr), 0);
    CHECK_EQ(DeleteAtReboot(README, existing.c_str()), 0);
    CHECK_TEXT(WinInitContent(), before);
    SetWinInit(MISSING);
    CHECK_EQ(DeleteAtReboot(existing.c_str(), nullptr), 0);
    CHECK_TEXT(WinInitContent(), MISSING);
    machine::RefuseDelayedMoves(false);
}

// A file whose edit cannot be mapped (here one too large to edit in
// place) keeps its length and content, and the result says so.
CASE(a_failed_edit_leaves_the_old_content)
{
    machine::RefuseDelayedMoves(true);
    const std::string head = "[boot]\r\nx=1\r\n";
    SetWinInit(head);
    HANDLE file = CreateFileA(WinInit().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    const DWORD large = 0x7FFFFFF0u;
    CHECK_EQ(SetFilePointer(file, static_cast<LONG>(large), nullptr, FILE_BEGIN), large);
    CHECK(SetEndOfFile(file));
    CloseHandle(file);

    CHECK_EQ(DeleteAtReboot(README, nullptr), 0);

    file = CreateFileA(WinInit().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    CHECK_EQ(GetFileSize(file, nullptr), large);
    char start[32] = {};
    DWORD count = 0;
    CHECK(ReadFile(file, start, sizeof start, &count, nullptr));
    CHECK_EQ(count, sizeof start);
    CHECK_TEXT(std::string(start, sizeof start), head + std::string(sizeof start - head.size(), '\0'));
    CloseHandle(file);
    SetWinInit(MISSING);
    machine::RefuseDelayedMoves(false);
}

// A mapping that cannot be made or viewed: the file goes back to its old
// length, which also takes away any growth of the mapping.
CASE(a_mapping_or_view_that_fails_leaves_the_old_content)
{
    if (!machine::Sandboxed(machine::CAN_FAIL_MAPPINGS, "host calls that fail on demand"))
        return;
    machine::RefuseDelayedMoves(true);
    const std::string before = "[boot]\r\nx=1\r\n";
    SetWinInit(before);
    machine::FailViews();
    CHECK_EQ(DeleteAtReboot(README, nullptr), 0);
    machine::PutBackHostCalls();
    CHECK_TEXT(WinInitContent(), before);

    machine::FailNextGrowth();
    CHECK_EQ(DeleteAtReboot(README, nullptr), 0);
    machine::PutBackHostCalls();
    CHECK_TEXT(WinInitContent(), before);

    SetWinInit(MISSING);
    machine::FailViews();
    CHECK_EQ(DeleteAtReboot(README, nullptr), 0);
    machine::PutBackHostCalls();
    CHECK_TEXT(WinInitContent(), "");

    // And the next edit works as usual.
    CHECK_EQ(DeleteAtReboot(README, nullptr), 1);
    CHECK_TEXT(WinInitContent(), HEADER + LINE);
    SetWinInit(MISSING);
    machine::RefuseDelayedMoves(false);
}

CASE(a_file_that_does_not_open_fails_and_keeps_its_content)
{
    machine::RefuseDelayedMoves(true);
    const std::string before = HEADER + "NUL=C:\\o\r\n";
    SetWinInit(before);
    HANDLE held = CreateFileA(WinInit().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    CHECK(held != INVALID_HANDLE_VALUE);
    CHECK_EQ(DeleteAtReboot(README, nullptr), 0);
    CloseHandle(held);
    CHECK_TEXT(WinInitContent(), before);
    SetWinInit(MISSING);
    machine::RefuseDelayedMoves(false);
}

CASE(no_windows_directory_fails)
{
    if (!machine::Sandboxed(machine::CAN_MOVE_WINDOWS_DIRECTORY, "a Windows directory of its own"))
        return;
    machine::RefuseDelayedMoves(true);
    machine::UseNoWindowsDirectory();
    CHECK_EQ(DeleteAtReboot(README, nullptr), 0);
    CHECK(!machine::Exists("c:\\win95\\WinInit.Ini"));
    CHECK(!machine::Exists("\\WinInit.Ini"));
    // Nor is WinInit.Ini written anywhere when its path would not fit.
    std::string deep = "C:\\" + std::string(SHELL_PATH_SIZE - 1 - 3 - 11, 'd');
    machine::UseWindowsDirectory(deep.c_str());
    CHECK_EQ(DeleteAtReboot(README, nullptr), 0);
    machine::UseWindowsDirectory("C:\\");
    CHECK_EQ(DeleteAtReboot(README, nullptr), 1);
    std::string content;
    CHECK(machine::ReadWhole("C:\\WinInit.Ini", content));
    CHECK_TEXT(content, HEADER + LINE);
    DeleteFileA("C:\\WinInit.Ini");
    machine::RestoreWindowsDirectory();
    machine::RefuseDelayedMoves(false);
}

int main()
{
    return check::RunAll("shell_reboot", PLATFORM_NAME);
}
