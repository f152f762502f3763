// What the sandbox adds to the window calls on the host: other programs'
// windows described in machine.ini and what closes them, the script that
// answers message boxes, the transcript of what a person would see, the
// libraries the sandbox describes, Sleep, the screensaver switch, and a
// program that would wait for ever. (The calls' Win32 behaviour itself is
// held to Wine by tests/win32/window_calls_test.cpp and
// message_calls_test.cpp.)
#include "hostwin/layer.h"
#include "tests/hostwin/machine_fixture.h"
#include "tests/win32/window_dialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

class WindowSandboxTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        ResetHostLayer();
    }
    void TearDown() override
    {
        ResetHostLayer();
        MachineTest::TearDown();
    }
    std::string Transcript() const { return ReadSandboxFile("transcript.txt"); }
};

// The titles of the top-level windows from the top of the Z order.
std::string Walk()
{
    std::string titles;
    char title[128];
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        GetWindowTextA(w, title, sizeof title);
        titles += std::string(titles.empty() ? "" : "|") + title;
    }
    return titles;
}

TEST_F(WindowSandboxTest, DescribedWindowsAreThereInTheirOrderAndCloseAsTheirProgramsWould)
{
    WriteSandboxFile("machine.ini",
                     "[Window1]\nTitle=Display Properties\n"
                     "[Window2]\nTitle=Fish Saver\nOwner=1\n"
                     "[Window3]\nTitle=Editor\n"
                     "[Window4]\nTitle=Minimised\nIconic=1\n"
                     "[Window5]\nTitle=Hidden tool\nVisible=0\n"
                     "[Window6]\nTitle=Clock\nTopmost=1\n");
    // The machine starts with the windows it describes.
    ResetHostLayer();
    EXPECT_EQ(Walk(), "Display Properties|Fish Saver|Editor|Minimised|Hidden tool|Clock");
    HWND properties = FindWindowA(nullptr, "Display Properties");
    HWND saver = FindWindowA(nullptr, "fish saver");
    ASSERT_NE(properties, nullptr);
    ASSERT_NE(saver, nullptr);
    EXPECT_EQ(GetParent(saver), properties);
    EXPECT_TRUE(IsIconic(FindWindowA(nullptr, "Minimised")));
    EXPECT_FALSE(IsWindowVisible(FindWindowA(nullptr, "Hidden tool")));
    EXPECT_NE(GetWindowLongA(FindWindowA(nullptr, "Clock"), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    // Another program's window cannot be destroyed from here.
    EXPECT_FALSE(DestroyWindow(properties));

    SendMessageA(saver, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(saver));
    EXPECT_TRUE(IsWindow(properties));
    PostMessageA(properties, WM_QUIT, 0, 0);
    EXPECT_FALSE(IsWindow(properties));
    EXPECT_EQ(FindWindowA(nullptr, "Display Properties"), nullptr);
    EXPECT_TRUE(SetForegroundWindow(FindWindowA(nullptr, "Editor")));
    EXPECT_EQ(Transcript(), "send WM_COMMAND 2 to window \"Fish Saver\"\n"
                            "window closed \"Fish Saver\"\n"
                            "post WM_QUIT to window \"Display Properties\"\n"
                            "window closed \"Display Properties\"\n"
                            "foreground \"Editor\"\n");
}

TEST_F(WindowSandboxTest, QuittingAProgramClosesTheWindowsItOwns)
{
    WriteSandboxFile("machine.ini", "[Window1]\nTitle=Display Properties\n"
                                    "[Window2]\nTitle=Fish Saver\nOwner=1\n");
    ResetHostLayer();
    PostMessageA(FindWindowA(nullptr, "Display Properties"), WM_QUIT, 0, 0);
    EXPECT_EQ(FindWindowA(nullptr, "Fish Saver"), nullptr);
    EXPECT_EQ(Transcript(), "post WM_QUIT to window \"Display Properties\"\n"
                            "window closed \"Fish Saver\"\n"
                            "window closed \"Display Properties\"\n");
}

struct BoxCase {
    const char* name;
    const char* answers;
    UINT type;
    int expected;
    const char* line;
};

TEST_F(WindowSandboxTest, BoxesAreAnsweredFromTheScriptInOrderAndRecorded)
{
    const BoxCase cases[] = {
        {"scripted yes", "yes", MB_YESNO, IDYES, "buttons=yes,no icon=no answer=yes"},
        {"scripted no", "no", MB_YESNO, IDNO, "buttons=yes,no icon=no answer=no"},
        {"script runs out: first button", "", MB_YESNO, IDYES, "buttons=yes,no icon=no answer=none"},
        {"no such button: first button", "yes", MB_OK, IDOK, "buttons=ok icon=no answer=none"},
        {"cancel comes before yes", "-", MB_YESNOCANCEL, IDCANCEL,
         "buttons=cancel,yes,no icon=no answer=none"},
        {"an icon", "retry", MB_RETRYCANCEL | MB_ICONQUESTION, IDRETRY,
         "buttons=cancel,retry icon=yes answer=retry"},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetHostLayer();
        WriteSandboxFile("machine.ini", std::string("[Machine]\nAnswers=") + c.answers + "\n");
        WriteSandboxFile("transcript.txt", "");
        EXPECT_EQ(MessageBoxA(nullptr, "Line one\r\nsays \"hi\"", "Fish", c.type), c.expected);
        EXPECT_EQ(Transcript(), std::string("box caption=\"Fish\" text=\"Line one\\r\\nsays \\\"hi\\\"\" ") +
                                    c.line + "\n");
    }
}

TEST_F(WindowSandboxTest, ASecondBoxTakesTheSecondAnswerAndANullCaptionIsError)
{
    WriteSandboxFile("machine.ini", "[Machine]\nAnswers=no, ok\n");
    EXPECT_EQ(MessageBoxA(nullptr, "Q", "Question", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Done", nullptr, MB_OK), IDOK);
    EXPECT_EQ(Transcript(), "box caption=\"Question\" text=\"Q\" buttons=yes,no icon=no answer=no\n"
                            "box caption=\"Error\" text=\"Done\" buttons=ok icon=no answer=ok\n");
}

INT_PTR CALLBACK RecordedDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, ITEM_TEXT, "Installing");
        SendDlgItemMessageA(dialog, ITEM_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 97));
        SetWindowTextA(dialog, "Fish");
        return TRUE;
    case WM_PAINT: PostMessageA(dialog, WM_USER + 3, 0, 0); return FALSE;
    case WM_USER + 3:
        if (IsWindowVisible(dialog)) {
            SendDlgItemMessageA(dialog, ITEM_BAR, PBM_SETPOS, 10, 0);
            SendDlgItemMessageA(dialog, ITEM_BAR, PBM_SETPOS, 20, 0);
            SendDlgItemMessageA(dialog, ITEM_BAR, PBM_SETPOS, 20, 0);
            SendDlgItemMessageA(dialog, ITEM_BAR, PBM_SETPOS, 500, 0);
            EndDialog(dialog, IDOK);
        }
        return FALSE;
    default: return FALSE;
    }
}

void InitCommonControls()
{
    HMODULE controls = LoadLibraryA("COMCTL32.DLL");
    ASSERT_NE(controls, nullptr);
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = reinterpret_cast<InitFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(controls, "InitCommonControlsEx")));
    ASSERT_NE(init, nullptr);
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS};
    EXPECT_TRUE(init(&classes));
}

TEST_F(WindowSandboxTest, AProgressDialogIsRecordedAsTheDriverSeesIt)
{
    InitCommonControls();
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(PROGRESS_TEMPLATE),
                              nullptr, RecordedDialogProc, 0),
              IDOK);
    EXPECT_EQ(Transcript(), "dialog title=\"Fish\" text=\"Installing\" range=0..97\n"
                            "progress 0\n"
                            "progress 10\n"
                            "progress 20\n"
                            "progress 97\n"
                            "dialog closed\n");
}

TEST_F(WindowSandboxTest, WithoutTheCommonControlsAProgressDialogCannotBeMade)
{
    WriteSandboxFile("machine.ini", "[Libraries]\nCOMCTL32.DLL=missing\n");
    EXPECT_EQ(LoadLibraryA("COMCTL32.DLL"), nullptr);
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(PROGRESS_TEMPLATE),
                              nullptr, RecordedDialogProc, 0),
              -1);
    EXPECT_EQ(Transcript(), "");
}

TEST_F(WindowSandboxTest, DescribedLibrariesExportTheirVersion)
{
    WriteSandboxFile("machine.ini", "[Libraries]\nhelper.dll=2\nold.dll=1\nbare.dll=-\ngone.dll=missing\n");
    using VersionFn = std::int32_t(WINAPI*)();
    auto versionOf = [](const char* name) -> std::int32_t {
        HMODULE library = LoadLibraryA(name);
        if (library == nullptr)
            return -100;
        auto version = reinterpret_cast<VersionFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "Version")));
        std::int32_t result = version != nullptr ? version() : -1;
        EXPECT_TRUE(FreeLibrary(library));
        return result;
    };
    EXPECT_EQ(versionOf("helper.dll"), 2);
    EXPECT_EQ(versionOf("HELPER"), 2);
    EXPECT_EQ(versionOf("C:\\WINDOWS\\old.dll"), 1);
    EXPECT_EQ(versionOf("bare.dll"), -1);
    EXPECT_EQ(versionOf("gone.dll"), -100);
    EXPECT_EQ(versionOf("never.dll"), -100);
    // Two libraries loaded at once keep their own versions.
    HMODULE a = LoadLibraryA("helper.dll");
    HMODULE b = LoadLibraryA("old.dll");
    auto va = reinterpret_cast<VersionFn>(reinterpret_cast<void (*)()>(GetProcAddress(a, "Version")));
    auto vb = reinterpret_cast<VersionFn>(reinterpret_cast<void (*)()>(GetProcAddress(b, "Version")));
    ASSERT_NE(va, nullptr);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(va(), 2);
    EXPECT_EQ(vb(), 1);
}

TEST_F(WindowSandboxTest, SleepAndTheScreensaverSwitchAreRecorded)
{
    Sleep(50);
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_UPDATEINIFILE));
    BOOL active = FALSE;
    EXPECT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
    EXPECT_TRUE(active);
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_UPDATEINIFILE));
    EXPECT_TRUE(SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0));
    EXPECT_FALSE(active);
    EXPECT_EQ(Transcript(), "Sleep 50\n"
                            "SystemParametersInfo SPI_SETSCREENSAVEACTIVE 1\n"
                            "SystemParametersInfo SPI_SETSCREENSAVEACTIVE 0\n");
    EXPECT_NE(ReadSandboxFile("registry.reg").find("\"ScreenSaveActive\"=\"0\""), std::string::npos);
}

TEST_F(WindowSandboxTest, ARegistryThatCannotBeWrittenFailsTheSwitch)
{
    // A folder where the registry file would go: every save fails.
    std::filesystem::create_directories(dir / "registry.reg");
    EXPECT_FALSE(SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_UPDATEINIFILE));
}

TEST_F(WindowSandboxTest, WaitingForAMessageThatCannotComeEndsTheProgram)
{
    EXPECT_EXIT(
        {
            MSG message;
            GetMessageA(&message, nullptr, 0, 0);
        },
        ::testing::ExitedWithCode(HOSTWIN_HANG_EXIT_CODE), "");
    EXPECT_NE(Transcript().find("hang: GetMessageA"), std::string::npos);
}

}  // namespace
