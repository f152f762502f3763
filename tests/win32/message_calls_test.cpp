// Behaviour of the user32 message calls that the installer's run is built
// on: the message posted from WM_CREATE, the order of posted messages,
// WM_QUIT and WM_PAINT, paints that come back until a window is
// validated, pumping that stops at the third paint, modal dialogs ended
// from inside, and message boxes. Runs against hostwin natively and
// against real Win32 under Wine; both must pass alike.
#include "platform/win32.h"
#include "tests/win32/box_answers.h"
#include "tests/win32/check.h"
#include "tests/win32/window_dialogs.h"
#include "tests/win32/window_log.h"

#include <cstring>

using namespace windowlog;

namespace {

// WM_RUN is what PostOnCreate posts in the first case; WM_START is the message on which ModalProc
// ends a dialog.
constexpr UINT WM_RUN = WM_USER + 1;
constexpr UINT WM_START = WM_USER + 3;

// Takes every message left in the queue without dispatching it, so that
// each case starts with an empty queue.
void DrainQueue()
{
    // Stops after 100 removals so a message that keeps returning cannot loop forever; each
    // WM_PAINT taken is validated, since an unvalidated paint comes straight back.
    MSG message;
    for (int i = 0; i < 100 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (message.message == WM_PAINT)
            ValidateRect(message.hwnd, nullptr);
    }
}

// The next message for window within [first, last], dropping any other.
bool NextMessage(MSG* message, HWND window, UINT first = 0, UINT last = 0)
{
    // With first and last both 0, every message number matches; returns false as soon as nothing
    // matches.
    return PeekMessageA(message, window, first, last, PM_REMOVE) != 0;
}

}  // namespace

CASE(the_message_posted_from_create_is_the_first_one_taken)
{
    DrainQueue();
    Clear();
    // Set only around the creation, so windows made in later cases post nothing.
    PostOnCreate = WM_RUN;
    HWND window = TopWindow("Hidden installer-like window");
    PostOnCreate = 0;
    CHECK(window != nullptr);
    MSG message;
    // GetMessageA blocks on an empty queue, so this relies on the message posted during WM_CREATE
    // being there already.
    CHECK(GetMessageA(&message, nullptr, 0, 0));
    CHECK(message.hwnd == window);
    CHECK_EQ(message.message, WM_RUN);
    // A hidden window is never painted: nothing else is waiting.
    CHECK(!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(window);
}

CASE(posted_messages_come_in_order_and_before_paint)
{
    DrainQueue();
    HWND window = TopWindow("Painted window");
    // One message is posted before the window is shown and one after; WM_PAINT still comes last,
    // after both posted messages.
    PostMessageA(window, WM_USER + 2, 0, 0);
    ShowWindow(window, SW_SHOW);
    PostMessageA(window, WM_USER + 4, 0, 0);
    UINT seen[3] = {0, 0, 0};
    int n = 0;
    MSG message;
    while (n < 3 && NextMessage(&message, window)) {
        // Only paints and messages from WM_USER up are recorded; other system messages the window
        // receives are dispatched without counting.
        if (message.message == WM_PAINT || message.message >= WM_USER)
            seen[n++] = message.message;
        // Dispatching lets the recording procedure handle the paint, which is why no second
        // WM_PAINT follows.
        DispatchMessageA(&message);
    }
    CHECK_EQ(n, 3);
    CHECK_EQ(seen[0], WM_USER + 2);
    CHECK_EQ(seen[1], WM_USER + 4);
    CHECK_EQ(seen[2], WM_PAINT);
    // The recording procedure painted: no second WM_PAINT.
    CHECK(!PeekMessageA(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    DestroyWindow(window);
}

CASE(a_paint_comes_back_until_the_window_is_validated)
{
    DrainQueue();
    HWND window = TopWindow("Unpainted window");
    // Cleared before showing so the dispatch below leaves the window invalid; set back before the
    // final dispatch.
    ValidateOnPaint = false;
    ShowWindow(window, SW_SHOW);
    MSG message;
    // Taken off the queue without painting: it is there again.
    CHECK(PeekMessageA(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    CHECK(message.hwnd == window);
    // A second removal finds the paint again: taking it off the queue does not end it.
    CHECK(PeekMessageA(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    // Dispatched to a procedure that does not paint: still there.
    DispatchMessageA(&message);
    CHECK(PeekMessageA(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    // A null rectangle validates the whole client area, which ends the paints.
    CHECK(ValidateRect(window, nullptr));
    CHECK(!PeekMessageA(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    // Invalidated again: one more paint.
    InvalidateRect(window, nullptr, TRUE);
    CHECK(PeekMessageA(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    ValidateOnPaint = true;
    DispatchMessageA(&message);
    CHECK(!PeekMessageA(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    DestroyWindow(window);
}

CASE(hidden_windows_are_never_painted)
{
    DrainQueue();
    HWND window = TopWindow("Never painted");
    // Invalidating a window that is not shown produces no WM_PAINT.
    InvalidateRect(window, nullptr, TRUE);
    MSG message;
    CHECK(!PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    DestroyWindow(window);
}

CASE(a_parent_is_painted_before_its_children_each_once)
{
    DrainQueue();
    HWND parent = TopWindow("Parent of two");
    HWND first = ChildWindow(parent, 1);
    HWND second = ChildWindow(parent, 2);
    Clear();
    ShowWindow(parent, SW_SHOW);
    PumpAll();
    CHECK_EQ(CountOf(parent, WM_PAINT), 1);
    CHECK_EQ(CountOf(first, WM_PAINT), 1);
    CHECK_EQ(CountOf(second, WM_PAINT), 1);
    // parentAt and childAt are the Log indices of the first parent paint and the first child
    // paint; if no child painted, childAt stays -1 and the check fails.
    int parentAt = -1;
    int childAt = -1;
    for (int i = 0; i < Count; ++i) {
        if (Log[i].message != WM_PAINT)
            continue;
        if (Log[i].window == parent && parentAt < 0)
            parentAt = i;
        if (Log[i].window != parent && childAt < 0)
            childAt = i;
    }
    CHECK(parentAt >= 0 && parentAt < childAt);
    DestroyWindow(parent);
}

CASE(update_window_paints_at_once_without_the_queue)
{
    DrainQueue();
    HWND window = TopWindow("Updated window");
    ShowWindow(window, SW_SHOW);
    Clear();
    // UpdateWindow hands WM_PAINT straight to the procedure, so the log has it and the queue does
    // not.
    UpdateWindow(window);
    CHECK_EQ(CountOf(window, WM_PAINT), 1);
    MSG message;
    CHECK(!PeekMessageA(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE));
    DestroyWindow(window);
}

CASE(a_pump_that_stops_at_the_third_paint_leaves_it_waiting)
{
    // The installer's pump: paints are counted, the third one in a row is
    // taken and not dispatched. Its window then still needs painting.
    DrainQueue();
    HWND parent = TopWindow("Pumped parent");
    ChildWindow(parent, 1);
    ChildWindow(parent, 2);
    ShowWindow(parent, SW_SHOW);
    // Counts every WM_PAINT taken, whatever came between; with three windows invalid after
    // showing, the loop reaches a third.
    int paints = 0;
    HWND dropped = nullptr;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_PAINT && ++paints == 3) {
            dropped = message.hwnd;
            break;
        }
        DispatchMessageA(&message);
    }
    CHECK_EQ(paints, 3);
    CHECK(dropped != nullptr);
    // The undispatched paint's window is still invalid, so a WM_PAINT peek returns that same
    // window again.
    CHECK(PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    CHECK(message.hwnd == dropped);
    // Dispatching it paints the window; after that no paint remains.
    DispatchMessageA(&message);
    CHECK(!PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    DestroyWindow(parent);
}

CASE(peek_filters_by_window_and_range_and_can_leave_the_message)
{
    DrainQueue();
    HWND a = TopWindow("Filter a");
    HWND b = TopWindow("Filter b");
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    MSG message;
    // PM_NOREMOVE leaves b's message queued, so the range filter can still take it ahead of a's,
    // which was posted first.
    CHECK(PeekMessageA(&message, b, 0, 0, PM_NOREMOVE));
    CHECK_EQ(message.message, WM_USER + 2);
    CHECK(PeekMessageA(&message, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    CHECK(message.hwnd == b);
    CHECK(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    CHECK(message.hwnd == a);
    CHECK_EQ(message.message, WM_USER + 1);
    CHECK(!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(a);
    DestroyWindow(b);
}

CASE(quit_comes_after_the_posted_messages)
{
    DrainQueue();
    HWND window = TopWindow("Quit window");
    // Quit is asked for first yet arrives after the later posted message; GetMessageA returns 0
    // for WM_QUIT, with the exit code in wParam.
    PostQuitMessage(3);
    PostMessageA(window, WM_USER + 4, 0, 0);
    MSG message;
    CHECK_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    CHECK_EQ(message.message, WM_USER + 4);
    CHECK_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
    CHECK_EQ(message.message, WM_QUIT);
    CHECK_EQ(message.wParam, 3);
    DestroyWindow(window);
}

CASE(a_destroyed_windows_messages_leave_the_queue)
{
    DrainQueue();
    HWND window = TopWindow("Destroyed with mail");
    PostMessageA(window, WM_USER + 5, 0, 0);
    // Destroying the window discards its posted message, and posting to the stale handle fails.
    DestroyWindow(window);
    MSG message;
    CHECK(!PeekMessageA(&message, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
    SetLastError(0);
    CHECK(!PostMessageA(window, WM_USER + 5, 0, 0));
    CHECK_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

CASE(send_calls_the_procedure_at_once_and_queues_nothing)
{
    DrainQueue();
    HWND window = TopWindow("Sent to");
    Clear();
    // SendMessageA returns the procedure's own result, expected here to be 60, and the log holds
    // the call once.
    CHECK_EQ(SendMessageA(window, WM_USER + 6, 0, 0), 60);
    CHECK_EQ(CountOf(window, WM_USER + 6), 1);
    MSG message;
    CHECK(!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(window);
}

// ---- modal dialogs --------------------------------------------------------

namespace {

// Shared between each modal case and ModalProc: the case resets it with ModalRun{} and sets
// endInInit, startFromPaint and result; the procedure fills in the rest.
struct ModalRun {
    HWND owner;
    HWND dialog;
    int starts;
    int paints;
    bool visibleAtStart;
    bool ownerEnabledAtStart;
    bool endInInit;
    bool startFromPaint;
    INT_PTR result;
};
// Global because RunModal passes 0 as the dialog's parameter, leaving the procedure no other way
// to reach the state.
ModalRun Run;

INT_PTR CALLBACK ModalProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // Recorded so a case can check, after DialogBoxParamA returns, that the dialog window no
        // longer exists.
        Run.dialog = dialog;
        if (Run.endInInit) {
            EndDialog(dialog, Run.result);
            return TRUE;
        }
        if (!Run.startFromPaint)
            PostMessageA(dialog, WM_START, 0, 0);
        return TRUE;
    case WM_PAINT:
        // Returning FALSE leaves WM_PAINT to the default dialog handling; in startFromPaint mode
        // each paint posts one more WM_START.
        ++Run.paints;
        if (Run.startFromPaint)
            PostMessageA(dialog, WM_START, 0, 0);
        return FALSE;
    case WM_START:
        // Only the first WM_START ends the dialog; any later ones are counted and ignored, so
        // starts stays 1.
        if (++Run.starts == 1) {
            Run.visibleAtStart = IsWindowVisible(dialog) != 0;
            // A null owner counts as not enabled.
            Run.ownerEnabledAtStart = Run.owner != nullptr && IsWindowEnabled(Run.owner);
            EndDialog(dialog, Run.result);
        }
        return FALSE;
    default: return FALSE;
    }
}

INT_PTR RunModal(HWND owner)
{
    Run.owner = owner;
    // DialogBoxParamA returns the value given to EndDialog, which is Run.result in every path of
    // ModalProc.
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(PLAIN_TEMPLATE), owner,
                           ModalProc, 0);
}

}  // namespace

CASE(a_dialog_ended_from_a_message_posted_in_initdialog_is_never_shown)
{
    DrainQueue();
    Run = ModalRun{};
    Run.result = 42;
    // WM_START, posted from WM_INITDIALOG, is handled before the dialog is shown, so it is never
    // visible and never paints.
    CHECK_EQ(RunModal(nullptr), 42);
    CHECK_EQ(Run.starts, 1);
    CHECK(!Run.visibleAtStart);
    CHECK_EQ(Run.paints, 0);
    CHECK(!IsWindow(Run.dialog));
}

CASE(a_dialog_ended_in_initdialog_returns_at_once)
{
    DrainQueue();
    Run = ModalRun{};
    Run.endInInit = true;
    Run.result = 9;
    // Ending inside WM_INITDIALOG returns at once: no paint is seen.
    CHECK_EQ(RunModal(nullptr), 9);
    CHECK_EQ(Run.paints, 0);
    CHECK(!IsWindow(Run.dialog));
}

CASE(a_dialog_started_from_its_paint_is_shown_and_ends_from_inside)
{
    // The installer's shape: every paint posts the start; the first start
    // ends the dialog. Meanwhile the owner is disabled, and the loop
    // dispatches the owner's messages too.
    DrainQueue();
    HWND owner = TopWindow("Dialog owner");
    // Posted before the dialog opens; the modal loop dispatches it, so the log holds it exactly
    // once.
    PostMessageA(owner, WM_USER + 5, 0, 0);
    Clear();
    Run = ModalRun{};
    Run.startFromPaint = true;
    Run.result = 7;
    CHECK_EQ(RunModal(owner), 7);
    CHECK_EQ(Run.starts, 1);
    // At least one paint, because here only a paint posts WM_START.
    CHECK(Run.paints >= 1);
    CHECK(Run.visibleAtStart);
    // The owner was disabled while the dialog ran and is enabled again once it returns.
    CHECK(!Run.ownerEnabledAtStart);
    CHECK(IsWindowEnabled(owner));
    CHECK_EQ(CountOf(owner, WM_USER + 5), 1);
    CHECK(!IsWindow(Run.dialog));
    DestroyWindow(owner);
}

// ---- message boxes ----------------------------------------------------------

CASE(a_box_returns_the_button_that_closed_it)
{
    DrainQueue();
    // Arranged before the call, since MessageBoxA does not return until its box is closed.
    boxes::AnswerNextBox("Suite question", IDNO, "no");
    CHECK_EQ(MessageBoxA(nullptr, "Install the suite?", "Suite question", MB_YESNO), IDNO);
    boxes::Answered();
    boxes::AnswerNextBox("Suite notice", IDOK, "ok");
    CHECK_EQ(MessageBoxA(nullptr, "Done.", "Suite notice", MB_OK), IDOK);
    boxes::Answered();
}

CASE(a_box_dispatches_waiting_messages_and_disables_its_owner_meanwhile)
{
    DrainQueue();
    HWND owner = TopWindow("Box owner");
    PostMessageA(owner, WM_USER + 7, 0, 0);
    Clear();
    boxes::AnswerNextBox("Suite owned box", IDYES, "yes");
    // Zeroed so every field not set below is null or 0; cbSize must hold the structure's size.
    MSGBOXPARAMSA box{};
    box.cbSize = sizeof box;
    box.hwndOwner = owner;
    box.hInstance = GetModuleHandleA(nullptr);
    box.lpszText = "With the suite's icon";
    box.lpszCaption = "Suite owned box";
    // MB_USERICON takes the icon named by lpszIcon from the module in hInstance.
    box.dwStyle = MB_YESNO | MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEA(TEST_ICON);
    CHECK_EQ(MessageBoxIndirectA(&box), IDYES);
    boxes::Answered();
    CHECK_EQ(CountOf(owner, WM_USER + 7), 1);
    CHECK(IsWindowEnabled(owner));
    // "#32770" is the dialog class message boxes use; no box with this caption may remain open.
    CHECK(FindWindowA("#32770", "Suite owned box") == nullptr);
    DestroyWindow(owner);
}

int main()
{
    // The exit code comes from check::RunAll, given the suite name and PLATFORM_NAME.
    return check::RunAll("message_calls", PLATFORM_NAME);
}
