// user32's window table and class table (hostwin/user32/window_list.h).
#include "hostwin/user32/window_list.h"
#include "base/text.h"

#include <pthread.h>

// Both tables are indexed by slot, and links between windows are these indexes, with -1 for none.
WindowSlot Windows[WINDOW_SLOTS];
ClassSlot Classes[CLASS_SLOTS];
int ForegroundIndex = -1;

namespace {

bool IsTopmost(int index)
{
    return (Windows[index].exStyle & WS_EX_TOPMOST) != 0;
}

}  // namespace

// Copies at most capacity - 1 characters and always ends with a NUL, so capacity must be at least
// 1; with capacity 1, out becomes empty.
void CopyText(char* out, std::size_t capacity, const char* text)
{
    std::size_t n = 0;
    if (text != nullptr) {
        while (n + 1 < capacity && text[n] != '\0') {
            out[n] = text[n];
            ++n;
        }
    }
    out[n] = '\0';
}

RECT WindowFrame(DWORD style, DWORD exStyle)
{
    RECT frame{0, 0, 0, 0};
    LONG edge = 0;
    // One edge width serves all four sides and is chosen by the first matching case. A child gets
    // 1 with WS_BORDER, else 0. A top-level window gets 4 for a sizing frame, 3 for a dialog
    // frame, 1 for a border, else 0.
    if (style & WS_CHILD)
        edge = (style & WS_BORDER) ? 1 : 0;
    else if (style & WS_THICKFRAME)
        edge = 4;
    else if ((style & WS_DLGFRAME) || (style & DS_MODALFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        edge = 3;
    else if (style & WS_BORDER)
        edge = 1;
    frame.left = frame.top = frame.right = frame.bottom = edge;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the whole mask is compared; a caption
    // adds 18 to the top, and only for top-level windows.
    if (!(style & WS_CHILD) && (style & WS_CAPTION) == WS_CAPTION)
        frame.top += 18;
    return frame;
}

unsigned long CurrentThreadId()
{
    // pthread_self gives the calling thread's identifier, cast to the type that WindowSlot::thread
    // stores.
    return static_cast<unsigned long>(pthread_self());
}

WindowSlot* WindowAt(int index)
{
    // Unlike WindowOf, this takes a slot index and has no generation to check.
    return (index >= 0 && index < WINDOW_SLOTS && Windows[index].used) ? &Windows[index] : nullptr;
}

// A handle is the slot's generation in the high half and (slot + 1) * 2
// in the low half: never 0, never a small number that code might take
// for a resource id or a count.
HWND HandleOfWindow(int index)
{
    if (index < 0 || index >= WINDOW_SLOTS || !Windows[index].used)
        return nullptr;
    auto value = (static_cast<std::uintptr_t>(Windows[index].generation) << 16) |
                 static_cast<std::uintptr_t>((index + 1) * 2);
    return reinterpret_cast<HWND>(value);
}

int WindowIndexOf(HWND window)
{
    // A handle passes only if it fits in 32 bits, is even, and has a low half from 2 to 2 *
    // WINDOW_SLOTS; its high half must also equal the slot's generation. Slot 3 with generation 5
    // is 0x50008, and low 8 gives slot 3. Once FreeWindowSlot moves the generation to 6, the same
    // value is rejected.
    auto value = reinterpret_cast<std::uintptr_t>(window);
    if (value == 0 || (value >> 32) != 0 || (value & 1) != 0)
        return -1;
    std::uintptr_t low = value & 0xFFFF;
    if (low < 2 || low / 2 > static_cast<std::uintptr_t>(WINDOW_SLOTS))
        return -1;
    int index = static_cast<int>(low / 2 - 1);
    if (!Windows[index].used || Windows[index].generation != (value >> 16))
        return -1;
    return index;
}

WindowSlot* WindowOf(HWND window)
{
    int index = WindowIndexOf(window);
    return index < 0 ? nullptr : &Windows[index];
}

int NewWindowSlot()
{
    // Slot 0 is the desktop, so the search starts at 1. The slot keeps the generation left by
    // FreeWindowSlot or ResetWindowList, with 0 raised to 1, and all its links start at -1.
    for (int i = 1; i < WINDOW_SLOTS; ++i) {
        if (!Windows[i].used) {
            std::uint16_t generation = Windows[i].generation == 0 ? 1 : Windows[i].generation;
            Windows[i] = WindowSlot{};
            Windows[i].generation = generation;
            Windows[i].parent = Windows[i].owner = Windows[i].firstChild = -1;
            Windows[i].next = Windows[i].previous = -1;
            Windows[i].classIndex = -1;
            return i;
        }
    }
    return -1;
}

void LinkWindow(int index, int parent, bool top)
{
    WindowSlot& w = Windows[index];
    w.parent = parent;
    w.previous = w.next = -1;
    // A parent without children simply gets this window as its only child.
    int first = Windows[parent].firstChild;
    if (first < 0) {
        Windows[parent].firstChild = index;
        return;
    }
    if (top) {
        // Topmost windows stay above the others: a window that is not
        // topmost goes below the last of them.
        int above = -1;
        // Topmost ordering applies only among the desktop's children; a topmost window, or any
        // window under another parent, goes straight to the top. With topmost A, topmost B, then
        // C, a new plain D lands between B and C.
        if (parent == 0 && !IsTopmost(index)) {
            for (int i = first; i >= 0 && IsTopmost(i); i = Windows[i].next)
                above = i;
        }
        if (above < 0) {
            w.next = first;
            Windows[first].previous = index;
            Windows[parent].firstChild = index;
        } else {
            w.previous = above;
            w.next = Windows[above].next;
            if (w.next >= 0)
                Windows[w.next].previous = index;
            Windows[above].next = index;
        }
        return;
    }
    // Linking at the bottom appends the window after the last sibling.
    int last = first;
    while (Windows[last].next >= 0)
        last = Windows[last].next;
    Windows[last].next = index;
    w.previous = last;
}

void UnlinkWindow(int index)
{
    WindowSlot& w = Windows[index];
    // A window with no parent, such as the desktop, is in no sibling list. The parent field is
    // kept so that LinkWindow can put the window back.
    if (w.parent < 0)
        return;
    if (w.previous >= 0)
        Windows[w.previous].next = w.next;
    else
        Windows[w.parent].firstChild = w.next;
    if (w.next >= 0)
        Windows[w.next].previous = w.previous;
    w.next = w.previous = -1;
}

void RaiseWindow(int index)
{
    int parent = Windows[index].parent;
    if (parent < 0)
        return;
    // Unlinking first keeps the list from holding the window twice. Relinking with top set puts it
    // above its siblings, or just below the topmost ones.
    UnlinkWindow(index);
    LinkWindow(index, parent, true);
}

int BuiltInClass(const char* name, WindowKind kind, WNDPROC procedure)
{
    // A name already registered returns its existing slot, which is left unchanged.
    int index = FindClass(name);
    if (index >= 0)
        return index;
    for (int i = 0; i < CLASS_SLOTS; ++i) {
        if (!Classes[i].used) {
            Classes[i] = ClassSlot{true, {}, kind, procedure, 0};
            CopyText(Classes[i].name, sizeof Classes[i].name, name);
            return i;
        }
    }
    return -1;
}

int FindClass(const char* name)
{
    if (name == nullptr)
        return -1;
    // An atom from FIRST_CLASS_ATOM up maps straight to slot atom - FIRST_CLASS_ATOM, when that
    // slot is in use.
    if (IS_INTRESOURCE(name)) {
        auto atom = static_cast<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(name));
        if (atom >= FIRST_CLASS_ATOM && atom < FIRST_CLASS_ATOM + CLASS_SLOTS &&
            Classes[atom - FIRST_CLASS_ATOM].used)
            return static_cast<int>(atom - FIRST_CLASS_ATOM);
        // The dialog class's atom is its number.
        return atom == 32770 ? FindClass("#32770") : -1;
    }
    for (int i = 0; i < CLASS_SLOTS; ++i) {
        if (Classes[i].used && SameNoCase(Classes[i].name, name))
            return i;
    }
    return -1;
}

const char* ClassNameOf(int classIndex)
{
    // An out-of-range index, such as -1 for a window without a class, gives an empty name.
    return (classIndex >= 0 && classIndex < CLASS_SLOTS) ? Classes[classIndex].name : "";
}

void FreeWindowSlot(int index)
{
    WindowSlot& w = Windows[index];
    // The generation advances and wraps from 65535 to 1, skipping 0. Only this slot is cleared;
    // the links held in other slots are not touched.
    std::uint16_t generation = w.generation;
    w = WindowSlot{};
    w.generation = static_cast<std::uint16_t>(generation + 1 == 0 ? 1 : generation + 1);
    w.parent = w.owner = w.firstChild = w.next = w.previous = -1;
    if (ForegroundIndex == index)
        ForegroundIndex = -1;
}

void QuoteText(const char* text, char* out, std::size_t capacity)
{
    std::size_t used = 0;
    // put writes only while two bytes stay free, keeping room for the closing quote and NUL, so
    // capacity must be at least 2. With enough room, the text a"b becomes "a\"b".
    auto put = [&](char c) {
        if (used + 2 < capacity)
            out[used++] = c;
    };
    put('"');
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        switch (*p) {
        case '\\': put('\\'); put('\\'); break;
        case '"': put('\\'); put('"'); break;
        case '\r': put('\\'); put('r'); break;
        case '\n': put('\\'); put('n'); break;
        default: put(*p);
        }
    }
    out[used++] = '"';
    out[used] = '\0';
}

void ResetWindowList()
{
    for (ClassSlot& c : Classes)
        c = ClassSlot{};
    for (int i = 0; i < WINDOW_SLOTS; ++i) {
        // Each slot's generation advances, skipping 0, so handles from before the reset no longer
        // match.
        auto generation = static_cast<std::uint16_t>(Windows[i].generation + 1);
        Windows[i] = WindowSlot{};
        Windows[i].generation = generation == 0 ? 1 : generation;
        Windows[i].parent = Windows[i].owner = Windows[i].firstChild = -1;
        Windows[i].next = Windows[i].previous = -1;
    }
    ForegroundIndex = -1;
}
