// user32's window table and class table, shared by its files.
//
// Windows live in one fixed table. Slot 0 is the desktop window; every
// top-level window is its child. Each window links to its parent, its
// first child and its siblings in Z order (top first), so GetWindow's walk
// is a walk of these links. A handle carries the slot and the slot's
// generation, so a handle of a destroyed window stays invalid after its
// slot is reused.
//
// Windows of this process belong to the thread that created them and have
// their class's procedure: a program's own, or for the built-in classes
// (dialogs, static controls, buttons, progress bars) user32's, which
// hostwin/user32/user32.cpp registers. Windows that the sandbox describes as already there (other
// programs' windows, hostwin/user32/desktop.h) have none: messages to
// them are recorded, and those that would close them close them.
//
// A window needs painting from the moment it is shown or invalidated
// until BeginPaint or ValidateRect; while it needs painting and is
// visible, the message calls generate WM_PAINT for it.
#pragma once

#include "base/text.h"

#include "hostwin/hostwin.h"

#include <cstddef>
#include <cstdint>

constexpr int WINDOW_SLOTS = 128;
constexpr int WINDOW_TEXT_SIZE = 512;
constexpr int CLASS_NAME_SIZE = 64;
constexpr int CLASS_SLOTS = 32;

// Built-in window procedures by kind: which class behaviour a window has.
enum class WindowKind { Desktop, Plain, Dialog, Static, Button, Progress, Foreign };

struct WindowSlot {
    bool used;
    std::uint16_t generation;
    WindowKind kind;
    int classIndex;
    WNDPROC procedure;  // its class's; nullptr for the desktop and foreign windows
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

struct ClassSlot {
    bool used;
    char name[CLASS_NAME_SIZE];
    WindowKind kind;
    WNDPROC procedure;
    UINT style;
};

// The tables. A slot's index is its window's place in every link above.
extern WindowSlot Windows[WINDOW_SLOTS];
extern ClassSlot Classes[CLASS_SLOTS];
// The top-level window that SetForegroundWindow made the foreground
// window; -1 for none.
extern int ForegroundIndex;

// The slot a handle names, or nullptr for NULL, a stale handle or garbage.
WindowSlot* WindowOf(HWND window);
int WindowIndexOf(HWND window);
HWND HandleOfWindow(int index);
// The slot at index when it holds a window, else nullptr.
WindowSlot* WindowAt(int index);

// The calling thread's identity, the same one that windows record.
unsigned long CurrentThreadId();

// A slot for a new window, or -1 when the table is full.
int NewWindowSlot();
// Empties a window's slot; its generation moves on, so that old handles
// to it stay invalid.
void FreeWindowSlot(int index);
// Links a window into its parent's children: at the top, or the bottom.
void LinkWindow(int index, int parent, bool top);
void UnlinkWindow(int index);
// Brings a top-level window to the top of the Z order.
void RaiseWindow(int index);
// The frame between a window's rectangle and its client area.
RECT WindowFrame(DWORD style, DWORD exStyle);

// Registers a class of user32's own or of another program (if its name
// is not taken) and returns its index, -1 when the table is full.
int BuiltInClass(const char* name, WindowKind kind, WNDPROC procedure);
// The class index of a name or atom, -1 when unknown.
int FindClass(const char* name);
const char* ClassNameOf(int classIndex);
// Atoms of registered classes count up from here, as on Windows.
constexpr ATOM FIRST_CLASS_ATOM = 0xC000;

// Copies text (NULL: empty) into out, cut to capacity - 1 characters.
void CopyText(char* out, std::size_t capacity, const char* text);
// Quotes text for the transcript: in double quotes, with \\ \" \r \n.
void QuoteText(const char* text, char* out, std::size_t capacity);

// Empties both tables; generations run on, so that no handle of an
// earlier window list names a window of the next. No foreground window.
void ResetWindowList();
