// hostwin's window model, shared by its user32 areas.
//
// Windows live in one fixed table. Slot 0 is the desktop window; every
// top-level window is its child. Each window links to its parent, its
// first child and its siblings in Z order (top first), so GetWindow's walk
// is a walk of these links. A handle carries the slot and the slot's
// generation, so a handle of a destroyed window stays invalid after its
// slot is reused.
//
// Windows of this process belong to the thread that created them and have
// a procedure. Windows that the sandbox describes as already there (other
// programs' windows, hostwin/core/machine.h) have none: messages to them are
// recorded, and those that would close them close them.
//
// A window needs painting from the moment it is shown or invalidated
// until BeginPaint or ValidateRect; while it needs painting and is
// visible, the message calls generate WM_PAINT for it.
#pragma once

#include "hostwin/hostwin.h"

#include <cstdint>

constexpr int WINDOW_SLOTS = 128;
constexpr int WINDOW_TEXT_SIZE = 512;
constexpr int CLASS_NAME_SIZE = 64;

// Built-in window procedures by kind: which class behaviour a window has.
enum class WindowKind { Desktop, Plain, Dialog, Static, Button, Progress, Foreign };

struct WindowSlot {
    bool used;
    std::uint16_t generation;
    WindowKind kind;
    int classIndex;
    WNDPROC procedure;
    DLGPROC dialogProcedure;
    int parent;  // slot index; -1 for the desktop
    int owner;   // slot index or -1
    int firstChild;
    int next;  // the sibling below
    int previous;
    DWORD style;
    DWORD exStyle;
    int id;
    char text[WINDOW_TEXT_SIZE];
    RECT rect;  // window rectangle in screen coordinates
    bool needsPaint;
    bool destroying;
    unsigned long thread;  // creating thread; 0 for a foreign window
    HINSTANCE instance;
    // Modal state of a dialog or message box.
    bool modal;
    bool ended;
    INT_PTR result;
    bool box;            // a message box
    bool ownerDisabled;  // its modal loop disabled its owner
    int recorded;   // 0, 1 once its appearance is in the transcript, 2 once its end is
    // Control state: a static control's icon, a progress bar's range,
    // position and step.
    HICON icon;
    int low;
    int high;
    int position;
    int step;
    // A foreign window closes on WM_QUIT posted to it and on WM_COMMAND
    // IDCANCEL or IDOK and WM_CLOSE sent to it.
};

// The slot a handle names, or nullptr for NULL, a stale handle or garbage.
WindowSlot* WindowOf(HWND window);
int WindowIndexOf(HWND window);
HWND HandleOfWindow(int index);
WindowSlot* WindowAt(int index);

// The calling thread's identity, the same one that windows record.
unsigned long CurrentThreadId();

// Creates the sandbox's foreign windows the first time any window call
// runs; later calls do nothing.
void EnsureWindowList();

// Registers the built-in class name (if not there) and returns its index.
int BuiltInClass(const char* name, WindowKind kind);
// The class index of a name or atom, -1 when unknown.
int FindClass(const char* name);
const char* ClassNameOf(int classIndex);

// Calls the window's procedure (its own, or the built-in behaviour of its
// kind); foreign windows get ForeignMessage.
LRESULT CallWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A message sent or posted to a window of another program.
void ForeignMessage(int index, UINT message, WPARAM wParam, bool posted);

// Built-in procedures of the control classes and of dialogs.
LRESULT StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Drops the queued messages of a window that is being destroyed.
void ForgetQueuedMessages(HWND window);

// Takes one message as PeekMessageA does; used by the modal loops.
BOOL TakeMessage(MSG* message, HWND window, UINT first, UINT last, UINT remove);

// Records that an event a person would see happened, as the end-to-end
// driver writes it: a shown dialog, a progress bar's move, a dialog's end.
void RecordDialogShown(int index);
void RecordDialogClosed(int index);
void RecordProgress(int index);

// Quotes text for the transcript: in double quotes, with \\ \" \r \n.
void QuoteText(const char* text, char* out, std::size_t capacity);

// The running program's module handle and its embedded resources.
HMODULE MainModule();
// The data of resource name of type in module (only the running program
// has resources), or nullptr; size in *size.
const std::uint8_t* FindResourceData(HMODULE module, LPCSTR type, LPCSTR name, std::uint32_t* size);

// Whether the common controls registered the progress bar class.
bool CommonControlsReady();
void RegisterCommonControls(DWORD classes);

// A slot for a new window, or -1 when the table is full.
int NewWindowSlot();
// Links a window into its parent's children: at the top, or the bottom.
void LinkWindow(int index, int parent, bool top);
void UnlinkWindow(int index);
// Brings a top-level window to the top of the Z order.
void RaiseWindow(int index);
// The frame between a window's rectangle and its client area.
RECT WindowFrame(DWORD style, DWORD exStyle);

// Puts the window calls back to a process's start: no windows but the
// desktop (the sandbox's windows are read again on the next call), the
// built-in classes only, empty queues, no box shown yet, no library
// loaded. For tests, which run many machines in one process.
void ResetWindowModule();
void ResetWindowList();
void ResetMessageQueues();
void ResetMessageBoxes();
void ResetLibraries();
