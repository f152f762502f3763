// What the layer's reset (hostwin/layer.h) needs of user32.
#pragma once

// Puts user32 back to a process's start and sets up what a process finds
// there: the desktop and the other programs' windows that the sandbox
// describes now (hostwin/user32/desktop.h), the built-in classes
// ("#32770", "Static", "Button"; "msctls_progress32" comes with the
// common controls), empty message queues, no message box shown yet. It
// also fills the slot through which COMCTL32.DLL registers its classes
// (hostwin/core/module.h).
void ResetUser32();
