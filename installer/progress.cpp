// The progress dialog, the codec's hooks that keep it alive, and the
// message boxes.
#include "installer/installer.h"

#include "codec/stream.h"
#include "installer/settings.h"

namespace {

// The bar counts kilobytes of 1024 bytes, in its range and its position.
constexpr std::int32_t PROGRESS_UNIT = 1024;
// PumpMessages dispatches on every 128th call: with the codec calling it
// every 1024 bytes, about every 128 KB.
constexpr std::int32_t PUMP_EVERY_MASK = 127;
// A pass ends at the third paint in a row: a window that keeps asking to
// be painted would otherwise keep the installation waiting.
constexpr int PAINTS_PER_PASS = 3;

// Puts the dialog in the middle of the desktop. Its size grows by one
// pixel each way, since the width and height are taken as the rectangle's
// inclusive extents.
void CentreDialog(HWND dialog)
{
    RECT desktop, own;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(dialog, &own);
    int w = own.right - own.left + 1;
    int h = own.bottom - own.top + 1;
    int x = (desktop.right - desktop.left + 1 - w) / 2;
    int y = (desktop.bottom - desktop.top + 1 - h) / 2;
    MoveWindow(dialog, x, y, w, h, TRUE);
}

}  // namespace

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    ProgramState& program = ThisProgram();
    switch (message) {
    case WM_INITDIALOG:
        program.progressDialog = dialog;
        CentreDialog(dialog);
        // The texts go in as the messages that SetDlgItemTextA and
        // SetWindowTextA send for a window of this program: two imports
        // fewer.
        SendDlgItemMessageA(dialog, PROGRESS_TEXT, WM_SETTEXT, 0,
                            reinterpret_cast<LPARAM>(Settings.ProgressText));
        // The full 32-bit range: a total of 64 MB or more is 65536 KB or
        // more, which the 16-bit range message would cut. A sound record
        // holds no negative total, so the kilobytes are a shift, not a
        // signed division.
        SendDlgItemMessageA(
            dialog, PROGRESS_BAR, PBM_SETRANGE32, 0,
            static_cast<LPARAM>(static_cast<std::uint32_t>(Settings.ProgressTotal) / PROGRESS_UNIT));
        ProgressHook = AdvanceProgress;
        YieldHook = PumpMessages;
        SendMessageA(dialog, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WindowName));
        return TRUE;
    case WM_PAINT:
        // Installing starts once the dialog has been shown and painted.
        PostMessageA(dialog, WM_PROGRESS_START, 0, 0);
        return FALSE;
    case WM_PROGRESS_START:
        if (program.installPending) {
            program.installPending = false;
            InstallScreensaver();
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void EndProgressDialog()
{
    ProgramState& program = ThisProgram();
    if (program.progressDialog == nullptr)
        return;
    SetForegroundWindow(program.progressDialog);
    EndDialog(program.progressDialog, IDOK);
    program.progressDialog = nullptr;
}

void PumpMessages()
{
    ProgramState& program = ThisProgram();
    program.pumpCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(program.pumpCounter) + 1);
    if ((program.pumpCounter & PUMP_EVERY_MASK) != 0)
        return;
    int paints = 0;
    MSG message;
    while (TakeMessage(&message)) {
        if (message.message == WM_PAINT) {
            if (++paints == PAINTS_PER_PASS)
                return;
        } else {
            // A paint was followed by other work: pump again on the next call.
            if (paints != 0)
                program.pumpCounter = PUMP_EVERY_MASK;
            paints = 0;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

BOOL TakeMessage(MSG* message)
{
    return PeekMessageA(message, nullptr, 0, 0, PM_REMOVE);
}

void AdvanceProgress(std::int32_t bytes)
{
    ProgramState& program = ThisProgram();
    program.progressBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(program.progressBytes)
                                              + static_cast<std::uint32_t>(bytes));
    if (program.progressDialog != nullptr)
        SendDlgItemMessageA(program.progressDialog, PROGRESS_BAR, PBM_SETPOS,
                            static_cast<WPARAM>(program.progressBytes / PROGRESS_UNIT), 0);
}

void ShowMessageOnce(const char* text)
{
    ProgramState& program = ThisProgram();
    if (text[0] == '\0')
        return;
    EndProgressDialog();
    if (program.messageAvailable) {
        program.messageAvailable = false;
        ShowMessage(text, WindowName, MB_OK);
    }
}

int ShowMessage(const char* text, const char* caption, UINT style)
{
    MSGBOXPARAMSA box;
    box.cbSize = sizeof box;
    box.hwndOwner = InstallerWindow;
    box.hInstance = InstallerInstance;
    box.lpszText = text;
    box.lpszCaption = caption;
    box.dwStyle = style | MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEA(INSTALLER_ICON);
    box.dwContextHelpId = 0;
    box.lpfnMsgBoxCallback = nullptr;
    box.dwLanguageId = 0;
    return MessageBoxIndirectA(&box);
}
