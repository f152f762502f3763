// Reading a dialog resource, a DIALOG or DIALOGEX template.
//
// A dialog resource is a DIALOG or DIALOGEX template, all fields
// little-endian:
//
//   DIALOG:    DWORD style, DWORD exStyle, WORD items, short x, y, cx, cy
//   DIALOGEX:  WORD 1, WORD 0xFFFF, DWORD helpId, DWORD exStyle,
//              DWORD style, WORD items, short x, y, cx, cy
//   then menu, class (each 0x0000 for none, 0xFFFF and a number, or a
//   UTF-16 string) and the title (a UTF-16 string); with DS_SETFONT the
//   font: WORD points (DIALOGEX: then WORD weight, BYTE italic, BYTE
//   charset) and the face name.
//   Each item starts on a four-byte boundary:
//   DIALOG:    DWORD style, DWORD exStyle, short x, y, cx, cy, WORD id
//   DIALOGEX:  DWORD helpId, DWORD exStyle, DWORD style,
//              short x, y, cx, cy, DWORD id
//   then its class (a number: 0x80 Button, 0x81 Edit, 0x82 Static, ...),
//   its text (a number names a resource, such as a static control's
//   icon), and WORD n with n bytes of creation data.
//
// Positions and sizes are in dialog units: a quarter of the font's
// average character width and an eighth of its height. The dialogs here
// use an 8-point font whose characters are 6 x 13 pixels.
#pragma once

#include "hostwin/hostwin.h"

#include <cstdint>

struct TemplateReader {
    const std::uint8_t* start;
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool ok;
};

// Starts reading the size bytes at data.
TemplateReader OpenTemplate(const std::uint8_t* data, std::uint32_t size);

// What the dialog's window is made from.
struct DialogHeader {
    bool extended;  // DIALOGEX
    DWORD style;
    DWORD exStyle;
    int items;
    std::int16_t x;
    std::int16_t y;
    std::int16_t cx;
    std::int16_t cy;
    const char* title;  // valid until the next template is read
};

// One item: a control of the dialog.
struct DialogItem {
    DWORD style;
    DWORD exStyle;
    std::int16_t x;
    std::int16_t y;
    std::int16_t cx;
    std::int16_t cy;
    int id;
    const char* className;
    LPCSTR text;  // a text, or MAKEINTRESOURCEA of a resource's number
};

// Reads the header and the menu, class, title and font after it. Returns
// false when the template ends before them.
bool ReadDialogHeader(TemplateReader& r, DialogHeader* header);

// Reads the next item. Returns false when the template ends before the
// item does. Its class name and text stay valid until the next call.
bool ReadDialogItem(TemplateReader& r, bool extended, DialogItem* item);

// Dialog units in pixels.
int UnitsToPixelsX(int units);
int UnitsToPixelsY(int units);
