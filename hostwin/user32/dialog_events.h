// What a person sees of a dialog, written to the sandbox's transcript
// (hostwin/core/machine.h) as the end-to-end driver writes it:
//
//   dialog title="..." text="..." range=0..97   shown (range: its progress bar)
//   progress 20                                  its bar moved while shown
//   dialog closed                                hidden or destroyed
//
// The text is the dialog's first static control that is not an icon. A
// message box has a line of its own (hostwin/user32/msgbox.cpp).
#pragma once

// The dialog at index was shown: its line, and its bar's position.
void RecordDialogShown(int index);
// The dialog at index was hidden or destroyed after it was recorded.
void RecordDialogClosed(int index);
// The progress bar at index moved.
void RecordProgress(int index);
