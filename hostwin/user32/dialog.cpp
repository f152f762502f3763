// user32 dialogs: modal dialogs built from the program's dialog
// resources, the dialog items' calls, and the controls the dialogs hold
// (static text and icons, buttons, progress bars).
//
// A dialog resource is a DIALOG or DIALOGEX template, all fields
// little-endian:
//
//   DIALOG:    DWORD style, DWORD exStyle, WORD items, short x, y, cx, cy
//   DIALOGEX:  WORD 1, WORD 0xFFFF, DWORD helpId, DWORD exStyle,
//              DWORD style, WORD items, short x, y, cx, cy
//   then menu, class (each 0x0000 for none, 0xFFFF and a number, or a
//   UTF-16 string) and the title (a UTF-16 string); with DS_SETFONT the
//   font: WORD points (DIALOGEX: then WORD weight, BYTE italic, BYTE
//   charset) and the face name.
//   Each item starts on a four-byte boundary:
//   DIALOG:    DWORD style, DWORD exStyle, short x, y, cx, cy, WORD id
//   DIALOGEX:  DWORD helpId, DWORD exStyle, DWORD style,
//              short x, y, cx, cy, DWORD id
//   then its class (a number: 0x80 Button, 0x81 Edit, 0x82 Static, ...),
//   its text (a number names a resource, such as a static control's
//   icon), and WORD n with n bytes of creation data.
//
// Positions and sizes are in dialog units: a quarter of the font's
// average character width and an eighth of its height. The dialogs here
// use an 8-point font whose characters are 6 x 13 pixels.
#include "hostwin/core/machine.h"
#include "hostwin/user32/window_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int BASE_UNIT_X = 6;
constexpr int BASE_UNIT_Y = 13;
constexpr int TEMPLATE_TEXT_SIZE = 256;
constexpr int CLASS_BUTTON = 0x80;
constexpr int CLASS_EDIT = 0x81;
constexpr int CLASS_STATIC = 0x82;
constexpr int CLASS_LISTBOX = 0x83;
constexpr int CLASS_SCROLLBAR = 0x84;
constexpr int CLASS_COMBOBOX = 0x85;

struct TemplateReader {
    const std::uint8_t* start;
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool ok;
};

std::uint16_t Word(TemplateReader& r)
{
    if (r.end - r.p < 2) {
        r.ok = false;
        return 0;
    }
    auto value = static_cast<std::uint16_t>(r.p[0] | (r.p[1] << 8));
    r.p += 2;
    return value;
}

std::uint32_t Dword(TemplateReader& r)
{
    std::uint32_t low = Word(r);
    std::uint32_t high = Word(r);
    return low | (high << 16);
}

void Align4(TemplateReader& r)
{
    auto offset = static_cast<std::size_t>(r.p - r.start);
    std::size_t pad = (4 - offset % 4) % 4;
    if (static_cast<std::size_t>(r.end - r.p) < pad)
        r.ok = false;
    else
        r.p += pad;
}

// A UTF-16 string, kept as ANSI: characters beyond ASCII become '?'.
void String(TemplateReader& r, char* out, std::size_t capacity)
{
    std::size_t n = 0;
    for (;;) {
        std::uint16_t c = Word(r);
        if (!r.ok || c == 0)
            break;
        if (n + 1 < capacity)
            out[n++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    out[n] = '\0';
}

// A name or number field; returns the number, or -1 with the name in out
// (empty for none).
int NameOrNumber(TemplateReader& r, char* out, std::size_t capacity)
{
    out[0] = '\0';
    if (r.end - r.p < 2) {
        r.ok = false;
        return -1;
    }
    std::uint16_t first = static_cast<std::uint16_t>(r.p[0] | (r.p[1] << 8));
    if (first == 0) {
        r.p += 2;
        return -1;
    }
    if (first == 0xFFFF) {
        r.p += 2;
        return Word(r);
    }
    String(r, out, capacity);
    return -1;
}

const char* ClassOfNumber(int number)
{
    switch (number) {
    case CLASS_BUTTON: return "Button";
    case CLASS_EDIT: return "Edit";
    case CLASS_STATIC: return "Static";
    case CLASS_LISTBOX: return "ListBox";
    case CLASS_SCROLLBAR: return "ScrollBar";
    case CLASS_COMBOBOX: return "ComboBox";
    default: return "";
    }
}

int UnitsToPixelsX(int units)
{
    return (units * BASE_UNIT_X + 2) / 4;
}

int UnitsToPixelsY(int units)
{
    return (units * BASE_UNIT_Y + 4) / 8;
}

char TitleText[TEMPLATE_TEXT_SIZE];
char ItemText[TEMPLATE_TEXT_SIZE];
char ItemClass[TEMPLATE_TEXT_SIZE];
char FaceText[TEMPLATE_TEXT_SIZE];
char DialogEvent[WINDOW_TEXT_SIZE * 4 + 128];
char QuotedTitle[WINDOW_TEXT_SIZE * 2 + 3];
char QuotedText[WINDOW_TEXT_SIZE * 2 + 3];

// A dialog's first child of kind whose static type is not an icon.
int FirstChildOf(int dialog, WindowKind kind)
{
    for (int child = WindowAt(dialog)->firstChild; child >= 0; child = WindowAt(child)->next) {
        const WindowSlot* w = WindowAt(child);
        if (w->kind == kind && !(kind == WindowKind::Static && (w->style & SS_TYPEMASK) == SS_ICON))
            return child;
    }
    return -1;
}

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

int Clamp(const WindowSlot* bar, long long position)
{
    if (bar->high >= bar->low) {
        if (position < bar->low)
            position = bar->low;
        if (position > bar->high)
            position = bar->high;
    }
    return static_cast<int>(position);
}

LRESULT MoveBar(HWND window, WindowSlot* bar, long long position)
{
    int old = bar->position;
    bar->position = Clamp(bar, position);
    if (bar->position != old)
        RecordProgress(WindowIndexOf(window));
    return old;
}

}  // namespace

// ---- the transcript -----------------------------------------------------------

void RecordDialogShown(int index)
{
    WindowSlot* dialog = WindowAt(index);
    int text = FirstChildOf(index, WindowKind::Static);
    int bar = FirstChildOf(index, WindowKind::Progress);
    QuoteText(dialog->text, QuotedTitle, sizeof QuotedTitle);
    QuoteText(text >= 0 ? WindowAt(text)->text : "", QuotedText, sizeof QuotedText);
    if (bar >= 0)
        std::snprintf(DialogEvent, sizeof DialogEvent, "dialog title=%s text=%s range=%d..%d",
                      QuotedTitle, QuotedText, WindowAt(bar)->low, WindowAt(bar)->high);
    else
        std::snprintf(DialogEvent, sizeof DialogEvent, "dialog title=%s text=%s", QuotedTitle,
                      QuotedText);
    RecordEvent(DialogEvent);
    dialog->recorded = 1;
    if (bar >= 0) {
        std::snprintf(DialogEvent, sizeof DialogEvent, "progress %d", WindowAt(bar)->position);
        RecordEvent(DialogEvent);
    }
}

void RecordDialogClosed(int index)
{
    WindowSlot* dialog = WindowAt(index);
    if (dialog->recorded != 1)
        return;
    dialog->recorded = 2;
    RecordEvent("dialog closed");
}

void RecordProgress(int index)
{
    WindowSlot* bar = WindowAt(index);
    WindowSlot* dialog = WindowAt(bar->parent);
    if (dialog == nullptr || dialog->recorded != 1 || !IsWindowVisible(HandleOfWindow(index)))
        return;
    std::snprintf(DialogEvent, sizeof DialogEvent, "progress %d", bar->position);
    RecordEvent(DialogEvent);
}

// ---- modal dialogs ------------------------------------------------------------

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC procedure, LPARAM parameter)
{
    EnsureWindowList();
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
    TemplateReader r{data, data, data + size, true};
    bool extended = size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
    DWORD style = 0;
    DWORD exStyle = 0;
    if (extended) {
        Dword(r);
        Dword(r);
        exStyle = Dword(r);
        style = Dword(r);
    } else {
        style = Dword(r);
        exStyle = Dword(r);
    }
    int items = Word(r);
    auto x = static_cast<std::int16_t>(Word(r));
    auto y = static_cast<std::int16_t>(Word(r));
    auto cx = static_cast<std::int16_t>(Word(r));
    auto cy = static_cast<std::int16_t>(Word(r));
    NameOrNumber(r, ItemText, sizeof ItemText);   // menu: none here
    NameOrNumber(r, ItemClass, sizeof ItemClass); // class: the dialog class
    String(r, TitleText, sizeof TitleText);
    if (style & DS_SETFONT) {
        Word(r);
        if (extended)
            Word(r), Word(r);
        String(r, FaceText, sizeof FaceText);
    }
    if (!r.ok) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return -1;
    }

    // Placed relative to the owner's client area, sized by its client
    // area plus the frame.
    RECT frame = WindowFrame(style, exStyle);
    int left = UnitsToPixelsX(x);
    int top = UnitsToPixelsY(y);
    if (owner != nullptr) {
        RECT ownerRect;
        GetWindowRect(owner, &ownerRect);
        RECT ownerFrame = WindowFrame(static_cast<DWORD>(GetWindowLongA(owner, GWL_STYLE)),
                                      static_cast<DWORD>(GetWindowLongA(owner, GWL_EXSTYLE)));
        left += ownerRect.left + ownerFrame.left;
        top += ownerRect.top + ownerFrame.top;
    }
    HWND dialog = CreateWindowExA(exStyle, "#32770", TitleText, style & ~WS_VISIBLE, left, top,
                                  UnitsToPixelsX(cx) + frame.left + frame.right,
                                  UnitsToPixelsY(cy) + frame.top + frame.bottom, owner, nullptr,
                                  instance, nullptr);
    if (dialog == nullptr)
        return -1;
    int index = WindowIndexOf(dialog);
    WindowAt(index)->modal = true;
    WindowAt(index)->dialogProcedure = procedure;
    if (owner != nullptr && IsWindowEnabled(owner)) {
        WindowAt(index)->ownerDisabled = true;
        EnableWindow(owner, FALSE);
    }
    if (style & DS_SETFONT)
        CallWindow(dialog, WM_SETFONT, 0x3000, 0);

    HWND firstTab = nullptr;
    HWND firstChild = nullptr;
    for (int i = 0; i < items && r.ok; ++i) {
        Align4(r);
        DWORD itemStyle = 0;
        DWORD itemExStyle = 0;
        if (extended) {
            Dword(r);
            itemExStyle = Dword(r);
            itemStyle = Dword(r);
        } else {
            itemStyle = Dword(r);
            itemExStyle = Dword(r);
        }
        auto ix = static_cast<std::int16_t>(Word(r));
        auto iy = static_cast<std::int16_t>(Word(r));
        auto icx = static_cast<std::int16_t>(Word(r));
        auto icy = static_cast<std::int16_t>(Word(r));
        int id = extended ? static_cast<int>(Dword(r)) : Word(r);
        int classNumber = NameOrNumber(r, ItemClass, sizeof ItemClass);
        const char* className = classNumber >= 0 ? ClassOfNumber(classNumber) : ItemClass;
        int textNumber = NameOrNumber(r, ItemText, sizeof ItemText);
        std::uint16_t extra = Word(r);
        if (static_cast<std::size_t>(r.end - r.p) < extra)
            r.ok = false;
        else
            r.p += extra;
        if (!r.ok)
            break;
        LPCSTR text = textNumber >= 0 ? MAKEINTRESOURCEA(static_cast<unsigned>(textNumber)) : ItemText;
        HWND control = CreateWindowExA(itemExStyle, className, text, itemStyle | WS_CHILD,
                                       UnitsToPixelsX(ix), UnitsToPixelsY(iy), UnitsToPixelsX(icx),
                                       UnitsToPixelsY(icy), dialog,
                                       reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
                                       instance, nullptr);
        if (control == nullptr) {
            // A control whose class does not exist fails the whole dialog.
            WindowSlot* w = WindowOf(dialog);
            if (w != nullptr)
                EnableOwnerAgain(w);
            DestroyWindow(dialog);
            return -1;
        }
        if (firstChild == nullptr)
            firstChild = control;
        if (firstTab == nullptr && (itemStyle & WS_TABSTOP))
            firstTab = control;
    }
    if (!r.ok) {
        WindowSlot* w = WindowOf(dialog);
        if (w != nullptr)
            EnableOwnerAgain(w);
        DestroyWindow(dialog);
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return -1;
    }

    CallWindow(dialog, WM_INITDIALOG,
               reinterpret_cast<WPARAM>(firstTab != nullptr ? firstTab : firstChild), parameter);
    WindowSlot* w = WindowOf(dialog);
    if (w != nullptr && !w->ended && (style & WS_VISIBLE))
        ShowWindow(dialog, SW_SHOWNORMAL);

    // The modal loop: messages first; when none waits, the dialog is
    // shown; when none waits and it is shown, only input could end it.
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

// ---- controls -------------------------------------------------------------------

LRESULT StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowSlot* w = WindowOf(window);
    switch (message) {
    case WM_CREATE: {
        // An icon control names its icon in place of a text.
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if ((w->style & SS_TYPEMASK) == SS_ICON && create->lpszName != nullptr &&
            (IS_INTRESOURCE(create->lpszName) || create->lpszName[0] != '\0'))
            w->icon = LoadIconA(w->instance, create->lpszName);
        return 0;
    }
    case STM_SETICON: {
        HICON old = w->icon;
        w->icon = reinterpret_cast<HICON>(wParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: return reinterpret_cast<LRESULT>(w->icon);
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

LRESULT ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowSlot* w = WindowOf(window);
    if (message == BM_CLICK) {
        if (w->style & WS_DISABLED)
            return 0;
        HWND parent = GetParent(window);
        if (parent != nullptr)
            SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), BN_CLICKED),
                         reinterpret_cast<LPARAM>(window));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A progress bar keeps its range (0 to 100 at first), its position,
// always within the range, and its step (10 at first). The 16-bit range
// message takes both ends as unsigned 16-bit numbers; the answers that
// give back a range pack the old ends into the low and high 16 bits.
LRESULT ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowSlot* w = WindowOf(window);
    switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(static_cast<WORD>(w->low), static_cast<WORD>(w->high));
        if (message == PBM_SETRANGE) {
            w->low = LOWORD(static_cast<std::uintptr_t>(lParam));
            w->high = HIWORD(static_cast<std::uintptr_t>(lParam));
        } else {
            w->low = static_cast<int>(wParam);
            w->high = static_cast<int>(lParam);
        }
        MoveBar(window, w, w->position);
        return old;
    }
    case PBM_SETPOS: return MoveBar(window, w, static_cast<int>(wParam));
    case PBM_DELTAPOS:
        return MoveBar(window, w, static_cast<long long>(w->position) + static_cast<int>(wParam));
    case PBM_SETSTEP: {
        int old = w->step;
        w->step = static_cast<int>(wParam);
        return old;
    }
    case PBM_STEPIT: {
        // Past the end the bar starts again from the beginning.
        long long next = static_cast<long long>(w->position) + w->step;
        if (next > w->high && w->high > w->low)
            next = w->low + (next - w->low) % (w->high - w->low);
        return MoveBar(window, w, next);
    }
    case PBM_GETRANGE: {
        auto* range = reinterpret_cast<PBRANGE*>(lParam);
        if (range != nullptr)
            *range = PBRANGE{w->low, w->high};
        return wParam ? w->low : w->high;
    }
    case PBM_GETPOS: return w->position;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}
