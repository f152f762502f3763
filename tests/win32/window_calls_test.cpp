// Behaviour of the user32 window, dialog and library calls that the
// installer relies on: creating and destroying windows, the Z order and
// its walk, finding windows, text and flags, dialogs built from templates
// with their controls, and loading libraries at run time. Runs against
// hostwin natively and against real Win32 under Wine; both must pass
// alike.
#include "platform/win32.h"
#include "tests/win32/check.h"
#include "tests/win32/window_dialogs.h"
#include "tests/win32/window_log.h"

#include <cstring>

using namespace windowlog;

namespace {

// Caption, system menu and minimize box but no WS_VISIBLE, so windows made with it start hidden;
// cases add WS_VISIBLE where they need a shown window.
constexpr DWORD HIDDEN_STYLE = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The position of window in the walk of the top-level windows from the
// top of the Z order, or -1 when the walk does not reach it.
int ZPosition(HWND window)
{
    // Top-level windows are children of the desktop, and the first one is the top of the Z order;
    // GW_HWNDNEXT then steps one window down at a time.
    HWND w = GetWindow(GetDesktopWindow(), GW_CHILD);
    // The walk is capped at 1000 steps, so a window lying further down than that also gives -1.
    for (int i = 0; w != nullptr && i < 1000; ++i) {
        if (w == window)
            return i;
        w = GetWindow(w, GW_HWNDNEXT);
    }
    // Reached when the walk ends at null or the cap runs out; a destroyed window gives this too,
    // which the Z order case checks.
    return -1;
}

void InitProgressClass()
{
    // COMCTL32 is loaded and InitCommonControlsEx is looked up at run time with GetProcAddress,
    // not linked to directly.
    HMODULE controls = LoadLibraryA("COMCTL32.DLL");
    CHECK(controls != nullptr);
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = reinterpret_cast<InitFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(controls, "InitCommonControlsEx")));
    CHECK(init != nullptr);
    // Guarded so that a missing export fails the CHECK above without a call through a null
    // pointer.
    if (init != nullptr) {
        // dwSize must be the structure's size; ICC_PROGRESS_CLASS asks only for the progress bar
        // class.
        INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
        CHECK(init(&classes));
    }
}

}  // namespace

CASE(creating_sends_nccreate_then_create_with_the_parameters)
{
    Clear();
    RegisterRecordingClass();
    // Its address goes in as the creation parameter and must come back unchanged in
    // LastCreateParameter.
    int parameter = 0;
    HWND window = CreateWindowExA(0, CLASS_NAME, "Created window", HIDDEN_STYLE, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), &parameter);
    CHECK(window != nullptr);
    UINT seen[8];
    // Exactly two messages are expected for this window since Clear: WM_NCCREATE, then WM_CREATE.
    int n = MessagesOf(window, seen, 8);
    CHECK_EQ(n, 2);
    CHECK_EQ(seen[0], WM_NCCREATE);
    CHECK_EQ(seen[1], WM_CREATE);
    CHECK(LastCreateParameter == &parameter);
    CHECK(std::strcmp(LastCreateName, "Created window") == 0);
    char title[64];
    // 14 is the length of "Created window", not counting its NUL.
    CHECK_EQ(GetWindowTextA(window, title, sizeof title), 14);
    CHECK(std::strcmp(title, "Created window") == 0);
    CHECK(!IsWindowVisible(window));
    CHECK(DestroyWindow(window));
    CHECK(!IsWindow(window));
}

CASE(create_answered_with_minus_one_gives_no_window_and_destroys_it)
{
    Clear();
    // -1 from WM_CREATE makes creation fail; CreateResult is reset to 0 right after, so later
    // windows are created normally.
    CreateResult = -1;
    HWND window = TopWindow("Refused window");
    CreateResult = 0;
    CHECK(window == nullptr);
    // One WM_CREATE and one WM_NCDESTROY are expected: the refused window is torn down, and
    // FindWindowA below confirms that it is gone.
    CHECK_EQ(CountOf(nullptr, WM_CREATE), 1);
    CHECK_EQ(CountOf(nullptr, WM_NCDESTROY), 1);
    CHECK(FindWindowA(CLASS_NAME, "Refused window") == nullptr);
}

CASE(unknown_and_duplicate_classes_are_refused)
{
    // Cleared first, so the checked code can only come from the failing call.
    SetLastError(0);
    HWND window = CreateWindowExA(0, "SaverpackNoSuchClass", "x", HIDDEN_STYLE, 0, 0, 10, 10,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    CHECK(window == nullptr);
    CHECK_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "SaverpackTwiceClass";
    CHECK(RegisterClassA(&windowClass) != 0);
    SetLastError(0);
    // A second registration of the same class name fails with 0, and the class stays registered
    // for the rest of the run.
    CHECK_EQ(RegisterClassA(&windowClass), 0);
    CHECK_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

CASE(destroying_sends_destroy_parent_first_and_final_destroy_children_first)
{
    HWND parent = TopWindow("Destroyed parent");
    HWND child = ChildWindow(parent, 7);
    CHECK(child != nullptr);
    // Cleared after creating, so the log holds only the messages of the destruction.
    Clear();
    CHECK(DestroyWindow(parent));
    // WM_DESTROY reaches the parent before the child and WM_NCDESTROY reaches the child before the
    // parent, four entries in all.
    CHECK_EQ(Count, 4);
    CHECK(Log[0].window == parent && Log[0].message == WM_DESTROY);
    CHECK(Log[1].window == child && Log[1].message == WM_DESTROY);
    CHECK(Log[2].window == child && Log[2].message == WM_NCDESTROY);
    CHECK(Log[3].window == parent && Log[3].message == WM_NCDESTROY);
    CHECK(!IsWindow(parent));
    CHECK(!IsWindow(child));
}

CASE(new_windows_go_to_the_top_of_the_walk_and_take_the_foreground)
{
    HWND first = TopWindow("Z first", HIDDEN_STYLE | WS_VISIBLE);
    HWND second = TopWindow("Z second", HIDDEN_STYLE | WS_VISIBLE);
    HWND hidden = TopWindow("Z hidden");
    // Visible or hidden, all three windows appear in the walk, and the later-created second window
    // lies above the first.
    CHECK(ZPosition(first) >= 0);
    CHECK(ZPosition(second) >= 0);
    CHECK(ZPosition(hidden) >= 0);
    CHECK(ZPosition(second) < ZPosition(first));
    // (Windows also raises the window it activates; Wine without a
    // display leaves the Z order as it was, so only the foreground itself
    // is held to both.)
    CHECK(SetForegroundWindow(first));
    CHECK(GetForegroundWindow() == first);
    DestroyWindow(first);
    DestroyWindow(second);
    DestroyWindow(hidden);
    // A destroyed handle is no longer in the walk, so ZPosition gives -1.
    CHECK_EQ(ZPosition(first), -1);
}

CASE(find_window_matches_class_and_title_without_regard_to_case)
{
    HWND window = TopWindow("Display Settings Test");
    CHECK(FindWindowA(nullptr, "Display Settings Test") == window);
    CHECK(FindWindowA(nullptr, "display settings TEST") == window);
    CHECK(FindWindowA(CLASS_NAME, "Display Settings Test") == window);
    // The class name in lower case still finds the window.
    CHECK(FindWindowA("saverpacksuitewindow", "Display Settings Test") == window);
    // Case is ignored but length is not: a prefix of the title finds nothing.
    CHECK(FindWindowA(nullptr, "Display Settings") == nullptr);
    CHECK(FindWindowA(nullptr, "No window has this title") == nullptr);
    DestroyWindow(window);
    CHECK(FindWindowA(nullptr, "Display Settings Test") == nullptr);
}

// FindWindowExA goes on after a window, so that every top-level window of
// a title is found, each once: two of the same title, then none.
CASE(find_window_ex_goes_on_after_a_window)
{
    HWND first = TopWindow("Twin Title Test");
    HWND second = TopWindow("Twin Title Test");
    // Which twin is found first is not fixed, so the checks accept either one.
    HWND one = FindWindowExA(nullptr, nullptr, nullptr, "twin title test");
    CHECK(one == first || one == second);
    HWND other = FindWindowExA(nullptr, one, nullptr, "Twin Title Test");
    CHECK(other != nullptr && other != one && (other == first || other == second));
    CHECK(FindWindowExA(nullptr, other, nullptr, "Twin Title Test") == nullptr);
    // With no start window, a search by class and title returns the same first match as one by
    // title alone.
    CHECK(FindWindowExA(nullptr, nullptr, CLASS_NAME, "Twin Title Test") == one);
    DestroyWindow(first);
    DestroyWindow(second);
    CHECK(FindWindowExA(nullptr, nullptr, nullptr, "Twin Title Test") == nullptr);
}

CASE(parents_owners_and_visibility)
{
    HWND owner = TopWindow("Owner window");
    HWND popup = TopWindow("Owned popup", WS_POPUP, 0, owner);
    HWND child = ChildWindow(owner, 3);
    CHECK(GetParent(child) == owner);
    // For a WS_POPUP window GetParent returns its owner, which GW_OWNER confirms below.
    CHECK(GetParent(popup) == owner);
    CHECK(GetWindow(popup, GW_OWNER) == owner);
    CHECK(GetWindow(owner, GW_CHILD) == child);
    // A child with WS_VISIBLE is visible only once its parent is.
    CHECK(!IsWindowVisible(child));
    // ShowWindow returns the earlier visibility: FALSE here because the owner was hidden, TRUE
    // below when it hides a shown one.
    CHECK(!ShowWindow(owner, SW_SHOW));
    CHECK(IsWindowVisible(owner));
    CHECK(IsWindowVisible(child));
    CHECK(ShowWindow(owner, SW_HIDE));
    CHECK(!IsWindowVisible(child));
    // The child was made with control ID 3, so GetDlgItem on the owner finds it.
    CHECK_EQ(GetDlgCtrlID(child), 3);
    CHECK(GetDlgItem(owner, 3) == child);
    DestroyWindow(owner);
    // Owned windows go with their owner.
    CHECK(!IsWindow(popup));
}

CASE(window_text_is_cut_to_the_buffer)
{
    HWND window = TopWindow("Twelve chars");
    char text[16];
    std::memset(text, 'x', sizeof text);
    // A 5-byte buffer holds 4 characters and the NUL: "Twelve chars" gives "Twel" and a return of
    // 4, while the full length stays 12.
    CHECK_EQ(GetWindowTextA(window, text, 5), 4);
    CHECK(std::strcmp(text, "Twel") == 0);
    CHECK_EQ(GetWindowTextLengthA(window), 12);
    CHECK(SetWindowTextA(window, ""));
    // An empty title gives 0 and still writes the NUL at text[0].
    CHECK_EQ(GetWindowTextA(window, text, sizeof text), 0);
    CHECK_EQ(text[0], '\0');
    char name[64];
    CHECK(GetClassNameA(window, name, sizeof name) > 0);
    CHECK(std::strcmp(name, CLASS_NAME) == 0);
    DestroyWindow(window);
}

CASE(iconic_topmost_and_enabled_flags)
{
    HWND window = TopWindow("Flag window", HIDDEN_STYLE | WS_VISIBLE);
    CHECK(!IsIconic(window));
    ShowWindow(window, SW_SHOWMINIMIZED);
    CHECK(IsIconic(window));
    ShowWindow(window, SW_RESTORE);
    CHECK(!IsIconic(window));
    CHECK((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0);
    CHECK(IsWindowEnabled(window));
    // EnableWindow returns whether the window was disabled before: FALSE here, TRUE when enabling
    // it again.
    CHECK(!EnableWindow(window, FALSE));
    CHECK(!IsWindowEnabled(window));
    CHECK(EnableWindow(window, TRUE));
    DestroyWindow(window);

    HWND topmost = TopWindow("Topmost window", HIDDEN_STYLE, WS_EX_TOPMOST);
    CHECK((GetWindowLongA(topmost, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    DestroyWindow(topmost);
}

CASE(desktop_window_spans_the_screen)
{
    RECT screen;
    CHECK(GetWindowRect(GetDesktopWindow(), &screen));
    // The desktop window's rectangle matches the screen size in both directions.
    CHECK_EQ(screen.right - screen.left, GetSystemMetrics(SM_CXSCREEN));
    CHECK_EQ(screen.bottom - screen.top, GetSystemMetrics(SM_CYSCREEN));
    CHECK(GetSystemMetrics(SM_CXSMICON) > 0);
}

CASE(libraries_load_by_name_and_missing_ones_fail)
{
    HMODULE controls = LoadLibraryA("COMCTL32.DLL");
    CHECK(controls != nullptr);
    CHECK(GetProcAddress(controls, "InitCommonControlsEx") != nullptr);
    SetLastError(0);
    CHECK(GetProcAddress(controls, "SaverpackNoSuchExport") == nullptr);
    CHECK_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // A lower-case base name without its extension gives back the same module handle as the full
    // name.
    CHECK(LoadLibraryA("comctl32") == controls);
    CHECK(FreeLibrary(controls));
    SetLastError(0);
    // Failures leave ERROR_MOD_NOT_FOUND, like ERROR_PROC_NOT_FOUND above, as the last error.
    CHECK(LoadLibraryA("saverpack_no_such_library.dll") == nullptr);
    CHECK_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

CASE(icons_load_from_the_program_and_missing_ones_fail)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    CHECK(LoadIconA(instance, MAKEINTRESOURCEA(TEST_ICON)) != nullptr);
    CHECK(LoadImageA(instance, MAKEINTRESOURCEA(TEST_ICON), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                     GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR) != nullptr);
    // TEST_ICON + 1 is expected to be absent from the program's resources.
    CHECK(LoadIconA(instance, MAKEINTRESOURCEA(TEST_ICON + 1)) == nullptr);
    CHECK(LoadCursorA(nullptr, IDC_ARROW) != nullptr);
}

namespace {

// What the progress dialog's procedure found, checked after the dialog.
struct DialogFindings {
    char text[64];
    char textAfter[64];
    char iconClass[32];
    char barClass[32];
    bool hasIcon;
    // The high bound of a new progress bar, before any range is set.
    LRESULT defaultHigh;
    // The previous range returned by PBM_SETRANGE, low bound in the low word and high bound in the
    // high word.
    LRESULT oldRange;
    LRESULT low;
    LRESULT high;
    // The high bound after PBM_SETRANGE32, beyond what a 16-bit word can hold.
    LRESULT high32;
    LRESULT oldPosition;
    LRESULT position;
    // The position after asking for 80000, above the 70000 high bound.
    LRESULT clamped;
    LRESULT afterDelta;
    char title[64];
};
// The dialog procedure records its findings here; each case resets it before opening its dialog.
DialogFindings Found;

INT_PTR CALLBACK ProgressTemplateProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    // Everything is checked at WM_INITDIALOG; FALSE hands every other message to default dialog
    // processing.
    if (message != WM_INITDIALOG)
        return FALSE;
    DialogFindings& f = Found;
    GetDlgItemTextA(dialog, ITEM_TEXT, f.text, sizeof f.text);
    SetDlgItemTextA(dialog, ITEM_TEXT, "Installing");
    GetDlgItemTextA(dialog, ITEM_TEXT, f.textAfter, sizeof f.textAfter);
    GetClassNameA(GetDlgItem(dialog, ITEM_ICON), f.iconClass, sizeof f.iconClass);
    GetClassNameA(GetDlgItem(dialog, ITEM_BAR), f.barClass, sizeof f.barClass);
    f.hasIcon = SendDlgItemMessageA(dialog, ITEM_ICON, STM_GETICON, 0, 0) != 0;
    f.defaultHigh = SendDlgItemMessageA(dialog, ITEM_BAR, PBM_GETRANGE, FALSE, 0);
    // PBM_SETRANGE packs both bounds into lParam as 16-bit words: MAKELPARAM(0, 97) sets 0..97 and
    // returns the old 0..100 packed the same way.
    f.oldRange = SendDlgItemMessageA(dialog, ITEM_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 97));
    // wParam TRUE asks PBM_GETRANGE for the low bound, FALSE for the high one.
    f.low = SendDlgItemMessageA(dialog, ITEM_BAR, PBM_GETRANGE, TRUE, 0);
    f.high = SendDlgItemMessageA(dialog, ITEM_BAR, PBM_GETRANGE, FALSE, 0);
    SendDlgItemMessageA(dialog, ITEM_BAR, PBM_SETRANGE32, 0, 70000);
    // Filled with -1, so the checks below show whether PBM_GETRANGE wrote the structure.
    PBRANGE range{-1, -1};
    f.high32 = SendDlgItemMessageA(dialog, ITEM_BAR, PBM_GETRANGE, FALSE,
                                   reinterpret_cast<LPARAM>(&range));
    // PBM_SETPOS returns the previous position, 0 for a new bar; 65600 lies above 65535, so the
    // full 32-bit range is used.
    f.oldPosition = SendDlgItemMessageA(dialog, ITEM_BAR, PBM_SETPOS, 65600, 0);
    f.position = SendDlgItemMessageA(dialog, ITEM_BAR, PBM_GETPOS, 0, 0);
    SendDlgItemMessageA(dialog, ITEM_BAR, PBM_SETPOS, 80000, 0);
    f.clamped = SendDlgItemMessageA(dialog, ITEM_BAR, PBM_GETPOS, 0, 0);
    // PBM_DELTAPOS adds a signed step: 70000 plus -100 gives 69900.
    SendDlgItemMessageA(dialog, ITEM_BAR, PBM_DELTAPOS, static_cast<WPARAM>(-100), 0);
    f.afterDelta = SendDlgItemMessageA(dialog, ITEM_BAR, PBM_GETPOS, 0, 0);
    SetWindowTextA(dialog, "Progress title");
    GetWindowTextA(dialog, f.title, sizeof f.title);
    CHECK_EQ(range.iLow, 0);
    CHECK_EQ(range.iHigh, 70000);
    // WM_INITDIALOG carries the 1234 that was passed to DialogBoxParamA.
    CHECK_EQ(lParam, 1234);
    // DialogBoxParamA returns 77 once the procedure has returned.
    EndDialog(dialog, 77);
    return TRUE;
}

}  // namespace

CASE(dialog_controls_come_from_the_template_and_keep_their_state)
{
    // The progress class has to exist before the template's msctls_progress32 control is created.
    InitProgressClass();
    Found = DialogFindings{};
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(PROGRESS_TEMPLATE),
                                     nullptr, ProgressTemplateProc, 1234);
    CHECK_EQ(result, 77);
    CHECK(std::strcmp(Found.text, "Working...") == 0);
    CHECK(std::strcmp(Found.textAfter, "Installing") == 0);
    CHECK(std::strcmp(Found.iconClass, "Static") == 0);
    CHECK(std::strcmp(Found.barClass, "msctls_progress32") == 0);
    CHECK(Found.hasIcon);
    CHECK_EQ(Found.defaultHigh, 100);
    // MAKELONG(0, 100) is the default 0..100 range, packed as PBM_SETRANGE returns it.
    CHECK_EQ(Found.oldRange, MAKELONG(0, 100));
    CHECK_EQ(Found.low, 0);
    CHECK_EQ(Found.high, 97);
    CHECK_EQ(Found.high32, 70000);
    CHECK_EQ(Found.oldPosition, 0);
    CHECK_EQ(Found.position, 65600);
    CHECK_EQ(Found.clamped, 70000);
    CHECK_EQ(Found.afterDelta, 69900);
    CHECK(std::strcmp(Found.title, "Progress title") == 0);
}

namespace {

// Counts WM_COMMAND messages from ITEM_OK; exactly one is expected.
int ClickCommands = 0;
// Makes the click go out once, though WM_PAINT can come many times.
bool ClickPosted = false;
char ButtonTitle[64];

INT_PTR CALLBACK ButtonTemplateProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        GetWindowTextA(dialog, ButtonTitle, sizeof ButtonTitle);
        return TRUE;
    case WM_PAINT:
        // Pressed once the dialog is on the screen, as a person would.
        if (!ClickPosted) {
            ClickPosted = true;
            PostMessageA(dialog, WM_USER + 9, 0, 0);
        }
        return FALSE;
    case WM_USER + 9:
        // BM_CLICK makes the button send WM_COMMAND with its ID to the dialog, which the next
        // label handles.
        SendMessageA(GetDlgItem(dialog, ITEM_OK), BM_CLICK, 0, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == ITEM_OK) {
            ++ClickCommands;
            EndDialog(dialog, 5);
        }
        return TRUE;
    // FALSE leaves unhandled messages, WM_PAINT above among them, to default dialog processing.
    default: return FALSE;
    }
}

INT_PTR CALLBACK ExtendedTemplateProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) {
        GetDlgItemTextA(dialog, ITEM_TEXT, Found.text, sizeof Found.text);
        GetWindowTextA(dialog, Found.title, sizeof Found.title);
        EndDialog(dialog, 3);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

CASE(a_pressed_button_reaches_the_dialog_procedure)
{
    // Both are reset, so the case does not depend on earlier runs.
    ClickCommands = 0;
    ClickPosted = false;
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(BUTTON_TEMPLATE),
                                     nullptr, ButtonTemplateProc, 0);
    CHECK_EQ(result, 5);
    CHECK_EQ(ClickCommands, 1);
    CHECK(std::strcmp(ButtonTitle, "Button dialog") == 0);
}

CASE(extended_templates_read_like_plain_ones)
{
    Found = DialogFindings{};
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(EXTENDED_TEMPLATE),
                                     nullptr, ExtendedTemplateProc, 0);
    CHECK_EQ(result, 3);
    CHECK(std::strcmp(Found.text, "Extended text") == 0);
    CHECK(std::strcmp(Found.title, "Extended") == 0);
}

CASE(a_missing_template_gives_minus_one)
{
    // 999 names no template in the program's resources, so DialogBoxParamA returns -1.
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr,
                                     ExtendedTemplateProc, 0);
    CHECK_EQ(result, static_cast<INT_PTR>(-1));
}

int main()
{
    // The result of the whole run becomes the process exit code.
    return check::RunAll("window_calls", PLATFORM_NAME);
}
