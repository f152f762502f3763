// user32 message queues: posting and taking messages, and the WM_PAINT
// and WM_QUIT that a queue generates. (Sending and dispatching call a
// window's procedure: hostwin/user32/window.cpp.)
//
// Each thread that uses windows has a queue of posted messages and a quit
// flag. Taking a message looks, in this order, at the posted messages
// (oldest first), the quit flag, and the windows that need painting:
// WM_PAINT is not stored but generated whenever nothing posted is
// waiting, for as long as a visible window stays unvalidated. A program
// that takes a WM_PAINT off the queue without painting therefore gets it
// again, as on Windows.
#include "hostwin/user32/queue.h"

#include "hostwin/core/machine.h"
#include "hostwin/user32/desktop.h"
#include "hostwin/user32/window_list.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int QUEUE_SLOTS = 8;
// Windows refuses to post beyond 10000 messages; the installer keeps a
// handful waiting at most.
constexpr int QUEUE_CAPACITY = 256;

struct MessageQueue {
    bool used;
    unsigned long thread;
    bool quit;
    int quitCode;
    int count;
    MSG items[QUEUE_CAPACITY];
};

MessageQueue Queues[QUEUE_SLOTS];

MessageQueue* QueueOf(unsigned long thread)
{
    for (MessageQueue& q : Queues) {
        if (q.used && q.thread == thread)
            return &q;
    }
    for (MessageQueue& q : Queues) {
        if (!q.used) {
            q = MessageQueue{};
            q.used = true;
            q.thread = thread;
            return &q;
        }
    }
    return nullptr;
}

bool InRange(UINT message, UINT first, UINT last)
{
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// A filter window takes its own messages and its descendants'.
bool ForWindow(HWND target, HWND filter)
{
    if (filter == nullptr)
        return true;
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)))
        return target == nullptr;
    for (int index = WindowIndexOf(target); index > 0; index = WindowAt(index)->parent) {
        if (HandleOfWindow(index) == filter)
            return true;
    }
    return false;
}

// The first window in Z order, parents before their children, that this
// thread owns and that is visible and needs painting.
int WindowToPaint(int index, unsigned long thread, HWND filter)
{
    for (int child = WindowAt(index)->firstChild; child >= 0; child = WindowAt(child)->next) {
        const WindowSlot* w = WindowAt(child);
        if (!(w->style & WS_VISIBLE))
            continue;
        HWND handle = HandleOfWindow(child);
        if (w->needsPaint && w->thread == thread && w->kind != WindowKind::Foreign &&
            ForWindow(handle, filter))
            return child;
        int inner = WindowToPaint(child, thread, filter);
        if (inner >= 0)
            return inner;
    }
    return -1;
}

}  // namespace

void ResetMessageQueues()
{
    for (MessageQueue& q : Queues)
        q.used = false;
}

void ForgetQueuedMessages(HWND window)
{
    for (MessageQueue& q : Queues) {
        int kept = 0;
        for (int i = 0; i < q.count; ++i) {
            if (q.items[i].hwnd != window)
                q.items[kept++] = q.items[i];
        }
        q.count = kept;
    }
}

BOOL TakeMessage(MSG* message, HWND window, UINT first, UINT last, UINT remove)
{
    unsigned long thread = CurrentThreadId();
    MessageQueue* q = QueueOf(thread);
    if (q == nullptr)
        return FALSE;
    for (int i = 0; i < q->count; ++i) {
        const MSG& item = q->items[i];
        if (!InRange(item.message, first, last) || !ForWindow(item.hwnd, window))
            continue;
        *message = item;
        if (remove & PM_REMOVE) {
            for (int j = i + 1; j < q->count; ++j)
                q->items[j - 1] = q->items[j];
            --q->count;
        }
        return TRUE;
    }
    if (q->quit && InRange(WM_QUIT, first, last)) {
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, 0, {0, 0}};
        if (remove & PM_REMOVE)
            q->quit = false;
        return TRUE;
    }
    if (InRange(WM_PAINT, first, last)) {
        int index = WindowToPaint(0, thread, window);
        if (index >= 0) {
            *message = MSG{HandleOfWindow(index), WM_PAINT, 0, 0, 0, {0, 0}};
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    unsigned long thread = CurrentThreadId();
    if (window != nullptr) {
        WindowSlot* w = WindowOf(window);
        if (w == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->kind == WindowKind::Foreign) {
            ForeignMessage(WindowIndexOf(window), message, wParam, true);
            return TRUE;
        }
        thread = w->thread;
    }
    MessageQueue* q = QueueOf(thread);
    if (q == nullptr || q->count == QUEUE_CAPACITY) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    q->items[q->count++] = MSG{window, message, wParam, lParam, 0, {0, 0}};
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode)
{
    MessageQueue* q = QueueOf(CurrentThreadId());
    if (q != nullptr) {
        q->quit = true;
        q->quitCode = exitCode;
    }
}

BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last, UINT remove)
{
    return TakeMessage(message, window, first, last, remove);
}

BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT first, UINT last)
{
    if (!TakeMessage(message, window, first, last, PM_REMOVE)) {
        RecordEvent("hang: GetMessageA waits for a message that nothing can send");
        std::fflush(nullptr);
        std::_Exit(HOSTWIN_HANG_EXIT_CODE);
    }
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG*)
{
    return FALSE;
}
