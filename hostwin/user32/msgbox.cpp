// user32 message boxes, answered from the sandbox's script.
//
// A box is a real window of the list (class "#32770", owned by the given
// window, its text in a static control 0xFFFF, a button per choice), so
// that code running during it can find it as on Windows. Its modal loop
// dispatches what waits in the queue, as it would while a person reads
// the box; then the next answer of the script presses a button. The
// script is the value Answers= of [Machine] in machine.ini: yes, no, ok,
// cancel, abort, retry or ignore, comma-separated, one per box in order
// ("-" or nothing: none). The transcript gets one line per box, as the
// end-to-end driver writes it:
//
//   box caption="..." text="..." buttons=yes,no icon=yes answer=yes
//
// An answer that is missing or names no button of the box is written as
// answer=none, and the box closes with its first button (in the order
// ok, cancel, abort, retry, ignore, yes, no), so that a run always ends.
#include "hostwin/user32/msgbox.h"

#include "hostwin/core/machine.h"
#include "hostwin/user32/queue.h"
#include "hostwin/user32/window_list.h"

#include <cstdio>
#include <cstring>

namespace {

// The static control that holds a box's text, and its icon's control.
constexpr int BOX_TEXT_ID = 0xFFFF;
constexpr int BOX_ICON_ID = 20;
// Messages a box dispatches at most before it is answered: enough for
// everything a program keeps waiting, and an end for a window that asks
// to be painted for ever.
constexpr int BOX_MESSAGE_LIMIT = 10000;
constexpr int ANSWERS_SIZE = 1024;

struct Button {
    int id;
    const char* name;
};
constexpr Button BUTTONS[] = {{IDOK, "ok"},       {IDCANCEL, "cancel"}, {IDABORT, "abort"},
                              {IDRETRY, "retry"}, {IDIGNORE, "ignore"}, {IDYES, "yes"},
                              {IDNO, "no"}};

int BoxesShown = 0;
char Answers[ANSWERS_SIZE];
char BoxEvent[WINDOW_TEXT_SIZE * 4 + 128];
char QuotedCaption[WINDOW_TEXT_SIZE * 2 + 3];
char QuotedText[WINDOW_TEXT_SIZE * 2 + 3];

// The buttons of each box type, in the order the box shows them; 0 ends.
constexpr int OK[] = {IDOK, 0};
constexpr int OK_CANCEL[] = {IDOK, IDCANCEL, 0};
constexpr int ABORT_RETRY_IGNORE[] = {IDABORT, IDRETRY, IDIGNORE, 0};
constexpr int YES_NO_CANCEL[] = {IDYES, IDNO, IDCANCEL, 0};
constexpr int YES_NO[] = {IDYES, IDNO, 0};
constexpr int RETRY_CANCEL[] = {IDRETRY, IDCANCEL, 0};

const int* ButtonsOf(UINT type)
{
    switch (type) {
    case MB_OK: return OK;
    case MB_OKCANCEL: return OK_CANCEL;
    case MB_ABORTRETRYIGNORE: return ABORT_RETRY_IGNORE;
    case MB_YESNOCANCEL: return YES_NO_CANCEL;
    case MB_YESNO: return YES_NO;
    case MB_RETRYCANCEL: return RETRY_CANCEL;
    default: return nullptr;
    }
}

bool Has(const int* buttons, int id)
{
    for (; *buttons != 0; ++buttons) {
        if (*buttons == id)
            return true;
    }
    return false;
}

// The n-th answer of the script (from 0) into out; false when there is none.
bool NthAnswer(int n, char* out, std::size_t capacity)
{
    out[0] = '\0';
    if (!MachineSetting("Machine", "Answers", 7, Answers, sizeof Answers))
        return false;
    const char* p = Answers;
    if (std::strcmp(p, "-") == 0)
        return false;
    for (int i = 0; *p != '\0'; ++i) {
        const char* comma = std::strchr(p, ',');
        std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        if (i == n) {
            while (length > 0 && *p == ' ')
                ++p, --length;
            while (length > 0 && p[length - 1] == ' ')
                --length;
            if (length >= capacity)
                return false;
            std::memcpy(out, p, length);
            out[length] = '\0';
            return true;
        }
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return false;
}

HWND Control(HWND box, const char* className, const char* text, DWORD style, int id)
{
    return CreateWindowExA(0, className, text, WS_CHILD | style, 0, 0, 0, 0, box,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                           nullptr);
}

}  // namespace

void ResetMessageBoxes()
{
    BoxesShown = 0;
}

int WINAPI MessageBoxIndirectA(const MSGBOXPARAMSA* parameters)
{
    if (parameters == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int* buttons = ButtonsOf(parameters->dwStyle & MB_TYPEMASK);
    if (buttons == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* caption = parameters->lpszCaption != nullptr ? parameters->lpszCaption : "Error";
    const char* text = parameters->lpszText != nullptr ? parameters->lpszText : "";
    HWND owner = IsWindow(parameters->hwndOwner) ? parameters->hwndOwner : nullptr;
    UINT iconKind = parameters->dwStyle & MB_ICONMASK;
    HICON icon = nullptr;
    if (iconKind == MB_USERICON)
        icon = LoadIconA(parameters->hInstance, parameters->lpszIcon);
    else if (iconKind != 0)
        icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512 + (iconKind >> 4) - 1));

    HWND box = CreateWindowExA(WS_EX_DLGMODALFRAME, "#32770", caption,
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 300, 300, 300,
                               120, owner, nullptr, nullptr, nullptr);
    if (box == nullptr)
        return 0;
    WindowSlot* w = WindowOf(box);
    w->box = true;
    w->modal = true;
    HWND iconControl = Control(box, "Static", "", SS_ICON | (icon != nullptr ? WS_VISIBLE : 0),
                               BOX_ICON_ID);
    if (iconControl != nullptr)
        SendMessageA(iconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    Control(box, "Static", text, WS_VISIBLE | SS_LEFT, BOX_TEXT_ID);
    for (const int* b = buttons; *b != 0; ++b) {
        for (const Button& known : BUTTONS) {
            if (known.id == *b)
                Control(box, "Button", known.name, WS_VISIBLE | WS_TABSTOP, known.id);
        }
    }
    if (owner != nullptr && IsWindowEnabled(owner)) {
        WindowOf(box)->ownerDisabled = true;
        EnableWindow(owner, FALSE);
    }
    ShowWindow(box, SW_SHOWNORMAL);

    for (int n = 0; n < BOX_MESSAGE_LIMIT; ++n) {
        w = WindowOf(box);
        if (w == nullptr || w->ended)
            break;
        MSG message;
        if (!TakeMessage(&message, nullptr, 0, 0, PM_REMOVE))
            break;
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }

    char wanted[16];
    bool scripted = NthAnswer(BoxesShown++, wanted, sizeof wanted);
    int pressed = 0;
    const char* answer = "none";
    w = WindowOf(box);
    if (w != nullptr && w->ended) {
        pressed = static_cast<int>(w->result);
    } else if (scripted) {
        for (const Button& known : BUTTONS) {
            if (std::strcmp(wanted, known.name) == 0 && Has(buttons, known.id))
                pressed = known.id;
        }
    }
    for (const Button& known : BUTTONS) {
        if (known.id == pressed)
            answer = known.name;
    }
    char shown[64] = "";
    for (const Button& known : BUTTONS) {
        if (Has(buttons, known.id)) {
            if (shown[0] != '\0')
                std::strcat(shown, ",");
            std::strcat(shown, known.name);
        }
    }
    if (pressed == 0) {
        for (const Button& known : BUTTONS) {
            if (pressed == 0 && Has(buttons, known.id))
                pressed = known.id;
        }
    }
    QuoteText(caption, QuotedCaption, sizeof QuotedCaption);
    QuoteText(text, QuotedText, sizeof QuotedText);
    std::snprintf(BoxEvent, sizeof BoxEvent, "box caption=%s text=%s buttons=%s icon=%s answer=%s",
                  QuotedCaption, QuotedText, shown, icon != nullptr ? "yes" : "no", answer);
    RecordEvent(BoxEvent);

    w = WindowOf(box);
    if (w != nullptr) {
        if (w->ownerDisabled) {
            w->ownerDisabled = false;
            EnableWindow(owner, TRUE);
        }
        DestroyWindow(box);
    }
    return pressed;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    MSGBOXPARAMSA parameters{sizeof(MSGBOXPARAMSA), owner, nullptr, text, caption, type,
                             nullptr, 0, nullptr, 0};
    return MessageBoxIndirectA(&parameters);
}
