// What user32's other files need of the message queues
// (hostwin/user32/queue.cpp).
#pragma once

#include "hostwin/hostwin.h"

// Takes one message as PeekMessageA does; the modal loops of dialogs and
// message boxes take theirs here.
BOOL TakeMessage(MSG* message, HWND window, UINT first, UINT last, UINT remove);

// Drops the queued messages of a window that is being destroyed.
void ForgetQueuedMessages(HWND window);

// Empties every queue and forgets the threads they belonged to.
void ResetMessageQueues();
