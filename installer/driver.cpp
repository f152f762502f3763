// The program entry, the hidden window and the driver that takes every
// decision of a run.
#include "installer/installer.h"

#include "archive/archive.h"
#include "installer/contract.h"
#include "installer/settings.h"
#include "scrambler/scrambler.h"
#include "shell/shell.h"

// All zeros: WinMain gives the run its first state. The program has no
// initialised data (base/leaves_out.h).
ProgramState Program = {};

namespace {

// The helper library's export and the common controls' initialiser, both
// found at run time: the program imports nothing beyond kernel32, user32
// and advapi32, so it starts on systems whose common controls are old.
using VersionFn = std::int32_t(WINAPI*)();
using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

// GetProcAddress gives one generic function type; the export's real type
// is a fact about the library, restored here through the type that
// converts to every other.
template <typename Fn>
Fn ExportOf(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// WindowName is SaverFileName without its extension: the last four
// characters go. A name shorter than four characters leaves nothing.
void BuildWindowName(ProgramState& program, const char* saverName)
{
    std::int32_t n = FieldLength(saverName, sizeof Settings.SaverFileName);
    std::int32_t keep = n >= 4 ? n - 4 : 0;
    for (std::int32_t i = 0; i < keep; ++i)
        program.windowName[i] = saverName[i];
    program.windowName[keep] = '\0';
}

// The installed helper library's version, 0 when it does not load or has
// no "Version" export. The name goes to the system's library search
// unchanged.
std::int32_t InstalledHelperVersion()
{
    std::int32_t version = 0;
    HMODULE library = LoadLibraryA(Settings.HelperDllName);
    if (library != nullptr) {
        auto versionOf = ExportOf<VersionFn>(library, "Version");
        if (versionOf != nullptr)
            version = versionOf();
        FreeLibrary(library);
    }
    return version;
}

// Loads the common controls (for good: the dialog's progress bar needs
// them to the end) and registers the progress bar class when it can. The
// dialog is opened whether or not this worked.
void LoadCommonControls()
{
    HMODULE controls = LoadLibraryA("COMCTL32.DLL");
    if (controls == nullptr)
        return;
    auto init = ExportOf<InitCommonControlsExFn>(controls, "InitCommonControlsEx");
    if (init != nullptr) {
        INITCOMMONCONTROLSEX classes;
        classes.dwSize = sizeof classes;
        classes.dwICC = ICC_PROGRESS_CLASS;
        init(&classes);
    }
}

}  // namespace

int IsSilentCommandLine(const char* commandLine)
{
    if (commandLine == nullptr)
        return 0;
    const char* p = commandLine;
    // The program's name: quoted up to its closing quote, else up to a blank.
    if (*p == '"') {
        while (*++p != '\0' && *p != '"') {
        }
        if (*p == '"')
            ++p;
    } else {
        while (static_cast<unsigned char>(*p) > ' ')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (p[0] != '/' || (p[1] | 0x20) != 's')
        return 0;
    p += 2;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == '\0' ? 1 : 0;
}

void ReportDamagedFile()
{
    ShowMessageOnce(DAMAGED_FILE_TEXT);
    ExitStatus = INSTALLER_EXIT_FAILED;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    ProgramState& program = ThisProgram();
    program.instance = instance;
    program.installSucceeded = false;
    program.exitStatus = INSTALLER_EXIT_FAILED;
    program.silent = IsSilentCommandLine(commandLine) != 0;
    program.messageAvailable = !program.silent;
    program.installPending = true;
    StartArchiveModule();

    // No extra bytes, no menu, and no small icon of its own (the class of
    // RegisterClassA has none): Windows makes it from the icon below (the
    // resource holds one image, so it would be scaled either way). No
    // cursor either: the window is never shown, so the pointer never rests
    // on it (one import fewer).
    // The class name from one register: three uses.
    const char* className = InRegister(INSTALLER_CLASS_NAME);
    WNDCLASSA windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = InstallerWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(INSTALLER_ICON));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = className;

    // Without the window nothing would post the run or, later, the quit
    // message, and the loop below would wait for ever: end at once.
    if (RegisterClassA(&windowClass) == 0)
        return program.exitStatus;
    // CW_USEDEFAULT four times from one register: each push of the
    // constant itself would carry its four bytes.
    int useDefault = Opaque(CW_USEDEFAULT);
    HWND window = CreateWindowExA(0, className, className,
                                  WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, useDefault,
                                  useDefault, useDefault, useDefault, nullptr, nullptr,
                                  instance, nullptr);
    if (window == nullptr)
        return program.exitStatus;

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) != 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return program.exitStatus;
}

LRESULT CALLBACK InstallerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        InstallerWindow = window;
        PostMessageA(window, WM_INSTALLER_RUN, 0, 0);
        return 1;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 1;
    }
    if (message == WM_INSTALLER_RUN) {
        RunInstaller();
        // Then the window goes: DefWindowProc answers WM_CLOSE by destroying
        // it (one import fewer than calling DestroyWindow here).
        message = WM_CLOSE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RunInstaller()
{
    ProgramState& program = ThisProgram();
    // A block that does not read, or reads as a record no builder writes,
    // is damage: only the damaged-file message, before the question.
    // The block's address once, for the copy and for the read.
    SettingsParamBlock* block = InRegister(&SettingsBlock);
    *block = EmbeddedSettings;
    if (!ReadParamBlock(reinterpret_cast<std::uint8_t*>(block), SETTINGS_SIZE) ||
        !SettingsAreSound()) {
        ReportDamagedFile();
        return;
    }
    // The name's address from one register: the shell's copy and the
    // window name's three reads of it.
    const char* saverName = InRegister(Settings.SaverFileName);
    SaverFileName = saverName;
    BuildWindowName(program, saverName);
    program.installHelperDll = InstalledHelperVersion() < 2;

    // A silent run has no finishing action, and so no README to write.
    if (program.silent)
        Settings.FinishAction = FINISH_NONE;
    bool proceed = true;
    if (Settings.ConfirmText[0] != '\0' && !program.silent)
        proceed = ShowMessage(Settings.ConfirmText, program.windowName, MB_YESNO) == IDYES;

    if (!proceed) {
        program.exitStatus = INSTALLER_EXIT_DECLINED;
    } else {
        if (Settings.ShowProgress != 0 && Settings.ProgressText[0] != '\0' && !program.silent) {
            LoadCommonControls();
            DialogBoxParamA(program.instance, MAKEINTRESOURCEA(PROGRESS_DIALOG), program.window,
                            ProgressDialogProc, 0);
        }
        // No dialog asked for, or none could be made (no common controls,
        // no window): the installation has not started, and runs directly.
        if (program.installPending) {
            program.installPending = false;
            program.progressDialog = nullptr;
            InstallScreensaver();
            // A pause before the finishing action and the foreground's
            // return, which a silent run does not have: it ends at once.
            if (!program.silent)
                Sleep(50);
        }
    }
    if (program.silent)
        return;

    bool restore = true;
    if (program.installSucceeded)
        restore = RunFinishAction() != 0;
    if (restore)
        RestoreForegroundWindow();
}

int RunFinishAction()
{
    switch (Settings.FinishAction) {
    case FINISH_RUN_COMMAND:
        WinExec(Settings.FinishCommand, SW_SHOWNORMAL);
        break;
    case FINISH_START_SAVER: {
        // The path buffer holds 260 characters. A path that did not fit
        // comes back empty, and one with no room left for the switch (and
        // the quotes a path with a space needs) would start the screensaver
        // as something else: neither is started.
        char* command = WindowsPath(Settings.SaverFileName);
        if (QuotedCommand(command, command, " /s") != 0)
            WinExec(command, SW_SHOWNORMAL);
        break;
    }
    case FINISH_OPEN_README: {
        const char* readmePath = InRegister(ReadmePath);
        if (OpenDocument(readmePath) != 0)
            DeleteAtReboot(readmePath, nullptr);
        else
            DeleteFileA(readmePath);
        break;
    }
    default:
        break;
    }
    return Settings.FinishAction == FINISH_NONE ? 1 : 0;
}

void RestoreForegroundWindow()
{
    char title[128];
    // The top windows in Z order are the desktop's children: FindWindowExA
    // with no parent, class or title walks them as GetWindow(GetDesktopWindow(),
    // GW_CHILD) and GW_HWNDNEXT would (one import fewer). The count runs on
    // when the chain ends early: a missing window fails every test. A top
    // window is visible when its style says so (its parent, the desktop,
    // always is) and minimised when its style says so: one style read in
    // place of IsWindowVisible and IsIconic (two imports fewer). A handle
    // that no longer names a window has no style, so that read is also the
    // test that it is a window.
    HWND window = FindWindowExA(nullptr, nullptr, nullptr, nullptr);
    for (int examined = 0; examined < 64; ++examined) {
        if (window != nullptr
            && (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & (WS_VISIBLE | WS_MINIMIZE))
                   == WS_VISIBLE
            && GetWindowTextA(window, title, sizeof title) > 0
            && (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0) {
            SetForegroundWindow(window);
            return;
        }
        if (window != nullptr)
            window = FindWindowExA(nullptr, window, nullptr, nullptr);
    }
}
