// The desktop and other programs' windows, as the sandbox describes them
// (hostwin/core/machine.h): the desktop's size (ScreenWidth=,
// ScreenHeight=) and the windows of sections [Window1] ... [Window16],
// from the top of the Z order down. Such a window has no procedure: a
// message sent or posted to it is recorded, and WM_QUIT posted to it,
// WM_CLOSE, and WM_COMMAND with IDOK or IDCANCEL close it, with the
// windows it owns.
#pragma once

#include "hostwin/hostwin.h"

// Makes slot 0 the desktop window, with its class "#32769", as large as
// the sandbox's screen (1024 x 768 unless it says otherwise).
void CreateDesktopWindow();

// Makes the windows that the sandbox describes, below the desktop.
void CreateForeignWindows();

// A message sent or posted to the foreign window at index.
void ForeignMessage(int index, UINT message, WPARAM wParam, bool posted);

// Writes "<what> <the window's quoted title>" to the transcript.
void RecordForeign(const char* what, int index);
