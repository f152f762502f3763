// What hostwin adds to the file calls: the sandbox that stands in for the
// drives of a Windows machine. (How the calls behave is the Win32
// behaviour suite's, which runs against Wine as well.)
#include "hostwin/core/sandbox.h"
#include "platform/win32.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class Sandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "c" / "WINDOWS" / "System");
        setenv("HOSTWIN_SANDBOX", dir.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("HOSTWIN_SANDBOX"); }

    std::string Map(const char* path, unsigned* error = nullptr)
    {
        char out[4096];
        unsigned ignored = 0;
        if (!MapWindowsPath(path, out, sizeof out, error ? error : &ignored))
            return "<unmapped>";
        return out;
    }
    ScratchDir dir;
};

}  // namespace

TEST_F(Sandbox, DriveLettersMapIntoTheSandboxAndZIsTheHostRoot)
{
    std::string root = dir.Path().string();
    struct Case {
        const char* windows;
        std::string host;
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\x.ini", root + "/c/WINDOWS/x.ini"},
        {"c:\\windows\\system\\new.dll", root + "/c/WINDOWS/System/new.dll"},
        {"C:/Windows/System", root + "/c/WINDOWS/System"},
        {"C:\\", root + "/c/"},
        {"D:\\data\\f", root + "/d/data/f"},
        {"Z:\\tmp\\f", "/tmp/f"},
        {"z:\\", "/"},
        {"\\tmp\\f", "/tmp/f"},
        {"rel\\f.txt", "rel/f.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Map(c.windows), c.host) << c.windows;
}

// "." and ".." are resolved by the text, as Windows resolves them, before
// the path meets the host: a drive's path never climbs above the drive's
// root, so no name an installer file carries reaches beside the sandbox.
TEST_F(Sandbox, DotDotNeverClimbsAboveTheDrive)
{
    std::string root = dir.Path().string();
    struct Case {
        const char* windows;
        std::string host;
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\..\\..\\..\\x", root + "/c/x"},
        {"C:\\WINDOWS\\..\\..\\..\\", root + "/c/"},
        {"C:\\..", root + "/c/"},
        {"C:..\\x", root + "/c/x"},
        {"C:\\WINDOWS\\System\\..\\x.ini", root + "/c/WINDOWS/x.ini"},
        {"C:\\WINDOWS\\.\\System\\.\\new.dll", root + "/c/WINDOWS/System/new.dll"},
        {"c:\\windows\\\\system\\\\", root + "/c/WINDOWS/System/"},
        {"C:/a/b/../../../../d/x", root + "/c/d/x"},
        {"D:\\..\\c\\WINDOWS", root + "/d/c/WINDOWS"},
        {"Z:\\tmp\\..\\..\\etc", "/etc"},
        {"\\..\\tmp\\f", "/tmp/f"},
        {"rel\\..\\..\\f", "../f"},
        {"a\\..", "."},
        {"..\\..\\x\\.\\y", "../../x/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Map(c.windows), c.host) << c.windows;
}

// An installer's name with ".." parts writes inside the drive, never beside
// the sandbox's folders.
TEST_F(Sandbox, AFileNamedUpwardsIsMadeInsideTheDrive)
{
    HANDLE file = CreateFileA("C:\\WINDOWS\\..\\..\\..\\..\\escape.txt", GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(std::filesystem::exists(dir / "c" / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "escape.txt"));
}

TEST_F(Sandbox, WithoutASandboxOnlyZAndHostPathsExist)
{
    unsetenv("HOSTWIN_SANDBOX");
    unsigned error = 0;
    EXPECT_EQ(Map("C:\\WINDOWS", &error), "<unmapped>");
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(CreateFileA("C:\\x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Map("Z:\\usr"), "/usr");
}

TEST_F(Sandbox, AProgramInsideTheSandboxSeesItsDrivePath)
{
    char windows[512];
    std::string inside = (dir / "c" / "Downloads" / "setup.exe").string();
    ASSERT_GT(HostToWindowsPath(inside.c_str(), windows, sizeof windows), 0u);
    EXPECT_STREQ(windows, "C:\\Downloads\\setup.exe");
    ASSERT_GT(HostToWindowsPath("/usr/bin/tool", windows, sizeof windows), 0u);
    EXPECT_STREQ(windows, "Z:\\usr\\bin\\tool");
    EXPECT_EQ(HostToWindowsPath("/usr/bin/tool", windows, 8), 0u);
}

// Names as the Windows file calls take them: characters Windows refuses
// fail the whole path, the last component loses its ending dots and
// spaces, and a device name (which Windows opens as the device) is
// refused, since the host has no devices.
TEST_F(Sandbox, NamesWindowsRefusesAreRefusedAndTrailingDotsDropped)
{
    std::string root = dir.Path().string();
    struct Case {
        const char* windows;
        std::string host;  // "<unmapped>": refused with ERROR_INVALID_NAME
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\Au|ro*ra?.scr", "<unmapped>"},
        {"C:\\WINDOWS\\a<b.scr", "<unmapped>"},
        {"C:\\WINDOWS\\a>b.scr", "<unmapped>"},
        {"C:\\WINDOWS\\a\"b.scr", "<unmapped>"},
        {"C:\\WINDOWS\\tab\there.scr", "<unmapped>"},
        {"C:\\WIN*\\ok.scr", "<unmapped>"},
        {"C:\\WINDOWS\\NUL", "<unmapped>"},
        {"C:\\WINDOWS\\nul.scr", "<unmapped>"},
        {"C:\\WINDOWS\\Con .txt", "<unmapped>"},
        {"C:\\WINDOWS\\COM1.scr", "<unmapped>"},
        {"C:\\WINDOWS\\lpt9", "<unmapped>"},
        {"C:\\WINDOWS\\COM0.scr", root + "/c/WINDOWS/COM0.scr"},
        {"C:\\WINDOWS\\CONSOLE.scr", root + "/c/WINDOWS/CONSOLE.scr"},
        {"C:\\WINDOWS\\Saver.scr.", root + "/c/WINDOWS/Saver.scr"},
        {"C:\\WINDOWS\\Saver.scr . ", root + "/c/WINDOWS/Saver.scr"},
        {"C:\\WINDOWS\\..", root + "/c/"},
    };
    for (const Case& c : cases) {
        unsigned error = 0;
        EXPECT_EQ(Map(c.windows, &error), c.host) << c.windows;
        if (c.host == "<unmapped>") {
            EXPECT_EQ(error, ERROR_INVALID_NAME) << c.windows;
        }
    }
}
