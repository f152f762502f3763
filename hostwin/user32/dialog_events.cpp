// Dialogs and progress bars in the transcript, as the end-to-end driver
// writes them (hostwin/user32/dialog_events.h).
#include "hostwin/user32/dialog_events.h"

#include "hostwin/core/machine.h"
#include "hostwin/user32/window_list.h"

#include <cstdio>

namespace {

// Room for a quoted title and a quoted text, each up to twice WINDOW_TEXT_SIZE, plus the fixed
// words and the range's two numbers.
char DialogEvent[WINDOW_TEXT_SIZE * 4 + 128];
char QuotedTitle[WINDOW_TEXT_SIZE * 2 + 3];
char QuotedText[WINDOW_TEXT_SIZE * 2 + 3];

// A dialog's first child of kind whose static type is not an icon.
int FirstChildOf(int dialog, WindowKind kind)
{
    // Walks the dialog's children through next; -1 when no child matches.
    for (int child = WindowAt(dialog)->firstChild; child >= 0; child = WindowAt(child)->next) {
        const WindowSlot* w = WindowAt(child);
        if (w->kind == kind && !(kind == WindowKind::Static && (w->style & SS_TYPEMASK) == SS_ICON))
            return child;
    }
    return -1;
}

}  // namespace

void RecordDialogShown(int index)
{
    WindowSlot* dialog = WindowAt(index);
    int text = FirstChildOf(index, WindowKind::Static);
    int bar = FirstChildOf(index, WindowKind::Progress);
    QuoteText(dialog->text, QuotedTitle, sizeof QuotedTitle);
    // A dialog with no such static control gets an empty quoted text.
    QuoteText(text >= 0 ? WindowAt(text)->text : "", QuotedText, sizeof QuotedText);
    if (bar >= 0)
        std::snprintf(DialogEvent, sizeof DialogEvent, "dialog title=%s text=%s range=%d..%d",
                      QuotedTitle, QuotedText, WindowAt(bar)->low, WindowAt(bar)->high);
    else
        std::snprintf(DialogEvent, sizeof DialogEvent, "dialog title=%s text=%s", QuotedTitle,
                      QuotedText);
    RecordEvent(DialogEvent);
    // 1 marks a dialog whose line is written and not yet closed; progress lines and the closing
    // line need it.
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
    // Moving to 2 makes the closing line appear once, however often the dialog is hidden or
    // destroyed afterwards.
    dialog->recorded = 2;
    RecordEvent("dialog closed");
}

void RecordProgress(int index)
{
    WindowSlot* bar = WindowAt(index);
    WindowSlot* dialog = WindowAt(bar->parent);
    // The bar writes a line only when its dialog is recorded as shown and not closed and the bar
    // is visible; otherwise a move leaves the transcript unchanged.
    if (dialog == nullptr || dialog->recorded != 1 || !IsWindowVisible(HandleOfWindow(index)))
        return;
    std::snprintf(DialogEvent, sizeof DialogEvent, "progress %d", bar->position);
    RecordEvent(DialogEvent);
}
