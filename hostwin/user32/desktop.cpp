// The desktop and the windows of other programs on it, as the sandbox's
// machine.ini describes them (hostwin/user32/desktop.h).
#include "hostwin/user32/desktop.h"

#include "hostwin/core/machine.h"
#include "hostwin/user32/window_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sandbox windows: sections [Window1] ... [Window16] of machine.ini.
constexpr int FOREIGN_WINDOWS = 16;
constexpr int SCREEN_WIDTH = 1024;
constexpr int SCREEN_HEIGHT = 768;

// SettingText holds the value of the last Setting call, and each call overwrites it, so a caller
// must use one value before it asks for the next.
char SettingText[WINDOW_TEXT_SIZE];
char EventText[WINDOW_TEXT_SIZE * 2 + 256];
char QuotedTitle[WINDOW_TEXT_SIZE * 2 + 3];

// True when machine.ini has the key in that section; the value is then in SettingText.
bool Setting(const char* section, const char* key)
{
    return MachineSetting(section, key, std::strlen(key), SettingText, sizeof SettingText) != 0;
}

int SettingNumber(const char* section, const char* key, int fallback)
{
    if (!Setting(section, key))
        return fallback;
    char* end = nullptr;
    long value = std::strtol(SettingText, &end, 10);
    // Only a whole decimal value counts: "1280" gives 1280, while "1280px" or an empty value gives
    // the fallback.
    return (end != SettingText && *end == '\0') ? static_cast<int>(value) : fallback;
}

// A foreign window goes away with the windows it owns.
void CloseForeign(int index)
{
    // Slot 0 is the desktop, so the search starts at 1. Owned windows close before their owner,
    // each after its own owned windows, and their lines come first in the transcript.
    for (int i = 1; i < WINDOW_SLOTS; ++i) {
        if (Windows[i].used && Windows[i].owner == index && Windows[i].kind == WindowKind::Foreign)
            CloseForeign(i);
    }
    // Recorded before the slot is freed, because the line quotes the title still held in the slot.
    RecordForeign("window closed", index);
    UnlinkWindow(index);
    FreeWindowSlot(index);
}

}  // namespace

void RecordForeign(const char* what, int index)
{
    QuoteText(Windows[index].text, QuotedTitle, sizeof QuotedTitle);
    std::snprintf(EventText, sizeof EventText, "%s %s", what, QuotedTitle);
    RecordEvent(EventText);
}

void CreateDesktopWindow()
{
    WindowSlot& desktop = Windows[0];
    desktop.used = true;
    desktop.kind = WindowKind::Desktop;
    desktop.classIndex = BuiltInClass("#32769", WindowKind::Desktop, nullptr);
    desktop.style = WS_POPUP | WS_VISIBLE;
    // With ScreenWidth=1280 and no ScreenHeight the desktop is {0, 0, 1280, 768}.
    desktop.rect = RECT{0, 0, SettingNumber("Machine", "ScreenWidth", SCREEN_WIDTH),
                        SettingNumber("Machine", "ScreenHeight", SCREEN_HEIGHT)};
}

void CreateForeignWindows()
{
    // made[n] is the slot made for section [Window n], or -1 when that section was absent or made
    // nothing; made[0] is never used.
    int made[FOREIGN_WINDOWS + 1];
    for (int n = 1; n <= FOREIGN_WINDOWS; ++n) {
        made[n] = -1;
        char section[16];
        std::snprintf(section, sizeof section, "Window%d", n);
        // A section without Title makes no window, but later sections are still read.
        if (!Setting(section, "Title"))
            continue;
        int index = NewWindowSlot();
        if (index < 0)
            break;
        WindowSlot& w = Windows[index];
        w.used = true;
        w.kind = WindowKind::Foreign;
        // The title is copied now, before the Class lookup overwrites SettingText.
        CopyText(w.text, sizeof w.text, SettingText);
        w.classIndex = BuiltInClass(Setting(section, "Class") ? SettingText : "ForeignWindow",
                                    WindowKind::Foreign, nullptr);
        w.style = WS_OVERLAPPEDWINDOW;
        if (SettingNumber(section, "Visible", 1) != 0)
            w.style |= WS_VISIBLE;
        if (SettingNumber(section, "Iconic", 0) != 0)
            w.style |= WS_MINIMIZE;
        if (SettingNumber(section, "Topmost", 0) != 0)
            w.exStyle |= WS_EX_TOPMOST;
        int owner = SettingNumber(section, "Owner", 0);
        // An owner must be an earlier section that was made: in [Window3], Owner=1 takes Window1's
        // slot, while Owner=3 or Owner=5 is ignored. An owned window becomes a popup that keeps
        // only its visible and minimized bits.
        if (owner >= 1 && owner < n && made[owner] >= 0) {
            w.owner = made[owner];
            w.style = WS_POPUP | (w.style & (WS_VISIBLE | WS_MINIMIZE));
        }
        w.rect = RECT{100, 100, 500, 400};
        // Listed from the top of the Z order down.
        LinkWindow(index, 0, false);
        made[n] = index;
    }
}

// Other programs' windows answer only the messages that close them.
void ForeignMessage(int index, UINT message, WPARAM wParam, bool posted)
{
    char name[32];
    switch (message) {
    case WM_QUIT: std::snprintf(name, sizeof name, "WM_QUIT"); break;
    case WM_CLOSE: std::snprintf(name, sizeof name, "WM_CLOSE"); break;
    case WM_COMMAND:
        std::snprintf(name, sizeof name, "WM_COMMAND %u", static_cast<unsigned>(LOWORD(wParam)));
        break;
    // Any other message is recorded by its number in hex, such as "message 0x0010", and never
    // closes the window.
    default: std::snprintf(name, sizeof name, "message 0x%04X", message); break;
    }
    char what[64];
    std::snprintf(what, sizeof what, "%s %s to window", posted ? "post" : "send", name);
    RecordForeign(what, index);
    // WM_QUIT closes only when posted; sent, it is recorded and the window stays. WM_COMMAND
    // closes on IDOK or IDCANCEL in its low word.
    bool closes = (message == WM_QUIT && posted) || message == WM_CLOSE ||
                  (message == WM_COMMAND && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK));
    if (closes)
        CloseForeign(index);
}
