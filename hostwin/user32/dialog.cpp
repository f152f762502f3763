// user32 dialogs: modal dialogs made from the program's dialog resources
// (hostwin/user32/dialog_template.h), the dialog class's procedure, and
// the calls on dialog items.
#include "hostwin/user32/dialog.h"

#include "hostwin/core/machine.h"
#include "hostwin/core/module.h"
#include "hostwin/user32/dialog_events.h"
#include "hostwin/user32/dialog_template.h"
#include "hostwin/user32/queue.h"
#include "hostwin/user32/window_list.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The dialog is hidden without WM_SHOWWINDOW, as EndDialog hides it.
void HideDialog(int index)
{
    WindowSlot* w = WindowAt(index);
    if (w->style & WS_VISIBLE) {
        w->style &= ~WS_VISIBLE;
        if (w->recorded == 1)
            RecordDialogClosed(index);
    }
}

void EnableOwnerAgain(WindowSlot* dialog)
{
    if (dialog->ownerDisabled) {
        dialog->ownerDisabled = false;
        EnableWindow(HandleOfWindow(dialog->owner), TRUE);
    }
}

// Makes the dialog's window, hidden, from its template's header: placed
// relative to the owner's client area, sized by its client area plus the
// frame. The owner is disabled while the dialog runs. Returns NULL when
// the window cannot be made.
HWND MakeDialog(const DialogHeader& header, HINSTANCE instance, HWND owner, DLGPROC procedure)
{
    RECT frame = WindowFrame(header.style, header.exStyle);
    int left = UnitsToPixelsX(header.x);
    int top = UnitsToPixelsY(header.y);
    if (owner != nullptr) {
        RECT ownerRect;
        GetWindowRect(owner, &ownerRect);
        RECT ownerFrame = WindowFrame(static_cast<DWORD>(GetWindowLongA(owner, GWL_STYLE)),
                                      static_cast<DWORD>(GetWindowLongA(owner, GWL_EXSTYLE)));
        left += ownerRect.left + ownerFrame.left;
        top += ownerRect.top + ownerFrame.top;
    }
    HWND dialog = CreateWindowExA(header.exStyle, "#32770", header.title, header.style & ~WS_VISIBLE,
                                  left, top, UnitsToPixelsX(header.cx) + frame.left + frame.right,
                                  UnitsToPixelsY(header.cy) + frame.top + frame.bottom, owner,
                                  nullptr, instance, nullptr);
    if (dialog == nullptr)
        return nullptr;
    int index = WindowIndexOf(dialog);
    WindowAt(index)->modal = true;
    WindowAt(index)->dialogProcedure = procedure;
    if (owner != nullptr && IsWindowEnabled(owner)) {
        WindowAt(index)->ownerDisabled = true;
        EnableWindow(owner, FALSE);
    }
    if (header.style & DS_SETFONT)
        SendMessageA(dialog, WM_SETFONT, 0x3000, 0);
    return dialog;
}

// Takes the dialog apart again when its controls cannot be made.
void AbandonDialog(HWND dialog)
{
    WindowSlot* w = WindowOf(dialog);
    if (w != nullptr)
        EnableOwnerAgain(w);
    DestroyWindow(dialog);
}

// Makes a control for each item of the template, in order. *focus is the
// first control with WS_TABSTOP, else the first control. A control whose
// class does not exist, or a template that ends early, fails the whole
// dialog: it is destroyed and the result is false.
bool MakeControls(TemplateReader& r, const DialogHeader& header, HWND dialog, HINSTANCE instance,
                  HWND* focus)
{
    HWND firstTab = nullptr;
    HWND firstChild = nullptr;
    for (int i = 0; i < header.items; ++i) {
        DialogItem item;
        if (!ReadDialogItem(r, header.extended, &item))
            break;
        HWND control = CreateWindowExA(item.exStyle, item.className, item.text, item.style | WS_CHILD,
                                       UnitsToPixelsX(item.x), UnitsToPixelsY(item.y),
                                       UnitsToPixelsX(item.cx), UnitsToPixelsY(item.cy), dialog,
                                       reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)),
                                       instance, nullptr);
        if (control == nullptr) {
            AbandonDialog(dialog);
            return false;
        }
        if (firstChild == nullptr)
            firstChild = control;
        if (firstTab == nullptr && (item.style & WS_TABSTOP))
            firstTab = control;
    }
    if (!r.ok) {
        AbandonDialog(dialog);
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    *focus = firstTab != nullptr ? firstTab : firstChild;
    return true;
}

// The modal loop: messages first; when none waits, the dialog is shown;
// when none waits and it is shown, only input could end it, and there is
// none. Returns EndDialog's result.
INT_PTR RunModalLoop(HWND dialog, DWORD style)
{
    WindowSlot* w = WindowOf(dialog);
    if (w != nullptr && !w->ended && (style & WS_VISIBLE))
        ShowWindow(dialog, SW_SHOWNORMAL);
    while ((w = WindowOf(dialog)) != nullptr && !w->ended) {
        MSG message;
        if (TakeMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
            continue;
        }
        if (!(w->style & WS_VISIBLE)) {
            ShowWindow(dialog, SW_SHOWNORMAL);
            continue;
        }
        RecordEvent("hang: a dialog waits for input that nothing can give");
        std::fflush(nullptr);
        std::_Exit(HOSTWIN_HANG_EXIT_CODE);
    }
    w = WindowOf(dialog);
    if (w == nullptr)
        return 0;
    INT_PTR result = w->result;
    EnableOwnerAgain(w);
    DestroyWindow(dialog);
    return result;
}

}  // namespace

// ---- modal dialogs ------------------------------------------------------------

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC procedure, LPARAM parameter)
{
    std::uint32_t size = 0;
    const std::uint8_t* data = FindResourceData(instance, RT_DIALOG, templateName, &size);
    if (data == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    if (owner != nullptr && !IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    TemplateReader r = OpenTemplate(data, size);
    DialogHeader header;
    if (!ReadDialogHeader(r, &header)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return -1;
    }
    HWND dialog = MakeDialog(header, instance, owner, procedure);
    if (dialog == nullptr)
        return -1;
    HWND focus = nullptr;
    if (!MakeControls(r, header, dialog, instance, &focus))
        return -1;
    SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), parameter);
    return RunModalLoop(dialog, header.style);
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result)
{
    WindowSlot* w = WindowOf(dialog);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->ended = true;
    w->result = result;
    EnableOwnerAgain(w);
    HideDialog(WindowIndexOf(dialog));
    return TRUE;
}

LRESULT DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowSlot* w = WindowOf(window);
    if (w == nullptr)
        return 0;
    if (w->dialogProcedure != nullptr) {
        INT_PTR handled = w->dialogProcedure(window, message, wParam, lParam);
        if (handled != 0 || message == WM_INITDIALOG)
            return handled;
        w = WindowOf(window);
        if (w == nullptr)
            return 0;
    }
    switch (message) {
    case WM_CLOSE:
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
        return 0;
    case WM_COMMAND:
        // A message box ends with the button that was pressed.
        if (w->box && GetDlgItem(window, LOWORD(wParam)) != nullptr)
            EndDialog(window, LOWORD(wParam));
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// ---- dialog items -----------------------------------------------------------

HWND WINAPI GetDlgItem(HWND dialog, int id)
{
    WindowSlot* w = WindowOf(dialog);
    if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (int child = w->firstChild; child >= 0; child = WindowAt(child)->next) {
        if (WindowAt(child)->id == id)
            return HandleOfWindow(child);
    }
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND window)
{
    WindowSlot* w = WindowOf(window);
    return w != nullptr ? w->id : 0;
}

BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? SetWindowTextA(item, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size)
{
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        if (text != nullptr && size > 0)
            text[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, text, size));
}

LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? SendMessageA(item, message, wParam, lParam) : 0;
}
