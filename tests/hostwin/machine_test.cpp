// What the sandbox's machine.ini configures, and the transcript: the
// parts of the simulated machine that Wine cannot show (its behaviour
// suites run against a fixed Wine prefix).
#include "tests/hostwin/machine_fixture.h"

#include <unistd.h>

#include <cstring>

namespace {

std::string WindowsDirectory()
{
    char buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    return length == 0 ? "<none>" : std::string(buffer, length);
}

std::string TempPath()
{
    char buffer[MAX_PATH];
    // Unlike GetWindowsDirectoryA, the buffer's size comes first.
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    return length == 0 ? "<none>" : std::string(buffer, length);
}

std::string Expand(const char* text)
{
    char buffer[MAX_PATH];
    // Takes the text up to its terminator, since the returned size counts the terminator; 0 means
    // failure.
    DWORD size = ExpandEnvironmentStringsA(text, buffer, sizeof buffer);
    return size == 0 ? "<failed>" : std::string(buffer);
}

}  // namespace

using Machine = MachineTest;

// With no machine.ini the temporary path keeps its trailing backslash, while TEMP and TMP drop it,
// and SystemDrive is the Windows directory's drive.
TEST_F(Machine, WithoutAMachineFileTheDirectoriesAreTheDefaults)
{
    EXPECT_EQ(WindowsDirectory(), "C:\\WINDOWS");
    EXPECT_EQ(TempPath(), "C:\\WINDOWS\\TEMP\\");
    EXPECT_EQ(Expand("%SystemRoot%|%windir%|%SystemDrive%|%TEMP%|%TMP%"),
              "C:\\WINDOWS|C:\\WINDOWS|C:|C:\\WINDOWS\\TEMP|C:\\WINDOWS\\TEMP");
}

TEST_F(Machine, TheMachineFileSetsTheDirectoriesAndTheEnvironment)
{
    // Spaces around "=" are allowed, and CRLF endings are read.
    WriteSandboxFile("machine.ini", "[Machine]\r\nWindowsDirectory = D:\\WIN98\r\nTempDirectory=C:\\TEMP\\\r\n"
                                    "[Environment]\r\nProgramFiles=C:\\Program Files\r\nwindir=E:\\other\r\n");
    EXPECT_EQ(WindowsDirectory(), "D:\\WIN98");
    EXPECT_EQ(TempPath(), "C:\\TEMP\\");
    // A variable of the file wins over the one that follows a directory.
    EXPECT_EQ(Expand("%SystemRoot%|%WINDIR%|%SystemDrive%|%TEMP%|%programfiles%"),
              "D:\\WIN98|E:\\other|D:|C:\\TEMP|C:\\Program Files");
    // machine.ini is read again on each call, and a root directory keeps its backslash.
    WriteSandboxFile("machine.ini", "[Machine]\nWindowsDirectory=C:\\\n");
    EXPECT_EQ(WindowsDirectory(), "C:\\");
}

TEST_F(Machine, AMachineMayReportNeitherDirectory)
{
    // Empty values mean the machine has no such directory: both calls return 0 and leave the
    // buffer as it was.
    WriteSandboxFile("machine.ini", "[Machine]\r\nWindowsDirectory=\r\nTempDirectory=\r\n");
    char buffer[MAX_PATH] = "untouched";
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 0u);
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 0u);
    EXPECT_STREQ(buffer, "untouched");
    // Variables that follow a missing directory are undefined.
    EXPECT_EQ(Expand("%SystemRoot%\\x %TEMP%"), "%SystemRoot%\\x %TEMP%");
    // A bare profile file name then has no home.
    EXPECT_FALSE(WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", "x", "system.ini"));
}

// The result is 33 when machine.ini has no WinExecResult, and the rewritten file is read on each
// call; show is written as its number, a line feed as ^J and a caret doubled to ^^, so each call
// stays on one transcript line.
TEST_F(Machine, WinExecRunsNothingAndRecordsEachCallOnOneLine)
{
    EXPECT_EQ(WinExec("C:\\WINDOWS\\NOTEPAD.EXE C:\\TEMP\\readme.txt", SW_SHOWNORMAL), 33u);
    WriteSandboxFile("machine.ini", "[Machine]\r\nWinExecResult=2\r\n");
    EXPECT_EQ(WinExec("C:\\App\\view.exe \"two\nlines\" 100%^", SW_HIDE), 2u);
    WriteSandboxFile("machine.ini", "[Machine]\r\nWinExecResult=32\r\n");
    EXPECT_EQ(WinExec("x", SW_SHOW), 32u);
    EXPECT_EQ(ReadSandboxFile("transcript.txt"),
              "WinExec show=1 result=33: C:\\WINDOWS\\NOTEPAD.EXE C:\\TEMP\\readme.txt\n"
              "WinExec show=0 result=2: C:\\App\\view.exe \"two^Jlines\" 100%^^\n"
              "WinExec show=5 result=32: x\n");
}

TEST_F(Machine, OnWindows9xDelayedRenamesFailAndRecordNothing)
{
    // Under 9x the delayed rename fails with ERROR_CALL_NOT_IMPLEMENTED and writes no
    // registry.reg; switched to NT, the same call succeeds.
    WriteSandboxFile("machine.ini", "[Machine]\r\nWindows=9x\r\n");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(MoveFileExA("C:\\TEMP\\readme.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_FALSE(std::filesystem::exists(SandboxFile("registry.reg")));
    WriteSandboxFile("machine.ini", "[Machine]\r\nWindows=NT\r\n");
    EXPECT_TRUE(MoveFileExA("C:\\TEMP\\readme.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
}

TEST_F(Machine, ADelayedRenameOfARelativeNameRecordsItsFullPath)
{
    // The checks use EXPECT rather than ASSERT, so the working directory is always restored for
    // later tests.
    std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::create_directories(dir / "c" / "Work");
    std::filesystem::current_path(dir / "c" / "Work");
    // Relative names are resolved against the current folder, the host's dir/c/Work, which is
    // C:\Work inside; a leading backslash names the root of the current drive.
    EXPECT_TRUE(MoveFileExA("readme.txt", "sub/new.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(MoveFileExA("\\root.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    std::filesystem::current_path(cwd);
    // Each parent key is written as its own empty section, and the value is saved as hex(7) text
    // that wraps with a backslash.
    EXPECT_EQ(ReadSandboxFile("registry.reg"),
              "REGEDIT4\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\System]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager]\r\n"
              "\"PendingFileRenameOperations\"=hex(7):5c,3f,3f,5c,43,3a,5c,57,6f,72,6b,5c,72,65,\\\r\n"
              "  61,64,6d,65,2e,74,78,74,00,5c,3f,3f,5c,43,3a,5c,57,6f,72,6b,5c,73,75,62,5c,\\\r\n"
              "  6e,65,77,2e,74,78,74,00,5c,3f,3f,5c,5a,3a,5c,72,6f,6f,74,2e,74,78,74,00,00,\\\r\n"
              "  00\r\n\r\n");
}

TEST_F(Machine, AProfileEditKeepsEveryOtherByteOfTheFile)
{
    // Blank lines, bare line feeds and spacing stay as they are; the new
    // key goes after the section's last line that is not blank.
    WriteFileText(dir / "c" / "WINDOWS" / "system.ini",
                  "[boot]\nshell = Explorer.exe\n\n\n[386Enh]\r\n  x = 1\r\n");
    // The new key goes after "shell = Explorer.exe" and before the blank lines, ending in CRLF
    // while the other lines keep their bare line feeds.
    EXPECT_TRUE(WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", "C:\\WINDOWS\\SAVER~1.SCR", "system.ini"));
    EXPECT_EQ(ReadFileText(dir / "c" / "WINDOWS" / "system.ini"),
              "[boot]\nshell = Explorer.exe\nSCRNSAVE.EXE=C:\\WINDOWS\\SAVER~1.SCR\r\n\n\n[386Enh]\r\n  x = 1\r\n");
    // Section, key and file names match in any case, and the line keeps the key's stored spelling
    // and its CRLF while only the value changes.
    EXPECT_TRUE(WritePrivateProfileStringA("BOOT", "scrnsave.exe", "D.SCR", "SYSTEM.INI"));
    EXPECT_EQ(ReadFileText(dir / "c" / "WINDOWS" / "system.ini"),
              "[boot]\nshell = Explorer.exe\nSCRNSAVE.EXE=D.SCR\r\n\n\n[386Enh]\r\n  x = 1\r\n");
}
