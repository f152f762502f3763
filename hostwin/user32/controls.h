// The window procedures of user32's control classes: "Static" (text, or
// with SS_ICON an icon), "Button" (BM_CLICK sends WM_COMMAND BN_CLICKED
// to the parent) and "msctls_progress32" (a range, a position within it
// and a step).
#pragma once

#include "hostwin/hostwin.h"

LRESULT StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
