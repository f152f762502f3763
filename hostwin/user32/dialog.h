// The procedure of user32's dialog class "#32770", used by modal dialogs
// and message boxes: it passes each message to the dialog's own
// procedure first; what that leaves is handled as a dialog does (WM_CLOSE
// presses IDCANCEL; a message box ends with the button pressed).
#pragma once

#include "hostwin/hostwin.h"

LRESULT DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
