// Reading DIALOG and DIALOGEX templates (hostwin/user32/dialog_template.h).
#include "hostwin/user32/dialog_template.h"

namespace {

constexpr int BASE_UNIT_X = 6;
constexpr int BASE_UNIT_Y = 13;
constexpr int TEMPLATE_TEXT_SIZE = 256;
// Numbers of the predefined control classes, as they follow 0xFFFF in an item's class field.
constexpr int CLASS_BUTTON = 0x80;
constexpr int CLASS_EDIT = 0x81;
constexpr int CLASS_STATIC = 0x82;
constexpr int CLASS_LISTBOX = 0x83;
constexpr int CLASS_SCROLLBAR = 0x84;
constexpr int CLASS_COMBOBOX = 0x85;

// Shared buffers: the header's title and an item's class and text point into them, so they last
// only until the next read.
char TitleText[TEMPLATE_TEXT_SIZE];
char ItemText[TEMPLATE_TEXT_SIZE];
char ItemClass[TEMPLATE_TEXT_SIZE];
char FaceText[TEMPLATE_TEXT_SIZE];

std::uint16_t Word(TemplateReader& r)
{
    // On short data ok turns false and 0 comes back; ok never turns true again, so callers check
    // it once at the end. Bytes 0x34 0x12 read as 0x1234.
    if (r.end - r.p < 2) {
        r.ok = false;
        return 0;
    }
    auto value = static_cast<std::uint16_t>(r.p[0] | (r.p[1] << 8));
    r.p += 2;
    return value;
}

std::uint32_t Dword(TemplateReader& r)
{
    // The low word comes first: bytes 01 00 FF FF read as 0xFFFF0001.
    std::uint32_t low = Word(r);
    std::uint32_t high = Word(r);
    return low | (high << 16);
}

void Align4(TemplateReader& r)
{
    auto offset = static_cast<std::size_t>(r.p - r.start);
    // Offsets count from the template's start: offset 6 pads 2 bytes, offset 8 pads none.
    std::size_t pad = (4 - offset % 4) % 4;
    if (static_cast<std::size_t>(r.end - r.p) < pad)
        r.ok = false;
    else
        r.p += pad;
}

// A UTF-16 string, kept as ANSI: characters beyond ASCII become '?'.
void String(TemplateReader& r, char* out, std::size_t capacity)
{
    std::size_t n = 0;
    for (;;) {
        std::uint16_t c = Word(r);
        if (!r.ok || c == 0)
            break;
        // Characters past capacity - 1 are dropped, but reading goes on to the terminator so the
        // next field starts in the right place.
        if (n + 1 < capacity)
            out[n++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    out[n] = '\0';
}

// A name or number field; returns the number, or -1 with the name in out
// (empty for none).
int NameOrNumber(TemplateReader& r, char* out, std::size_t capacity)
{
    out[0] = '\0';
    if (r.end - r.p < 2) {
        r.ok = false;
        return -1;
    }
    // The first word is only peeked at, because String reads it again as the first character.
    std::uint16_t first = static_cast<std::uint16_t>(r.p[0] | (r.p[1] << 8));
    if (first == 0) {
        r.p += 2;
        return -1;
    }
    if (first == 0xFFFF) {
        r.p += 2;
        // 0xFFFF is followed by a number: FF FF 82 00 gives 0x82, Static.
        return Word(r);
    }
    String(r, out, capacity);
    return -1;
}

const char* ClassOfNumber(int number)
{
    switch (number) {
    case CLASS_BUTTON: return "Button";
    case CLASS_EDIT: return "Edit";
    case CLASS_STATIC: return "Static";
    case CLASS_LISTBOX: return "ListBox";
    case CLASS_SCROLLBAR: return "ScrollBar";
    case CLASS_COMBOBOX: return "ComboBox";
    // Any other class number gives an empty name.
    default: return "";
    }
}

}  // namespace

TemplateReader OpenTemplate(const std::uint8_t* data, std::uint32_t size)
{
    return TemplateReader{data, data, data + size, true};
}

bool ReadDialogHeader(TemplateReader& r, DialogHeader* header)
{
    std::size_t size = static_cast<std::size_t>(r.end - r.start);
    const std::uint8_t* data = r.start;
    // A DIALOGEX starts with the bytes 01 00 FF FF.
    bool extended = size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
    DWORD style = 0;
    DWORD exStyle = 0;
    if (extended) {
        // The signature and the helpId are skipped.
        Dword(r);
        Dword(r);
        exStyle = Dword(r);
        style = Dword(r);
    } else {
        style = Dword(r);
        exStyle = Dword(r);
    }
    int items = Word(r);
    auto x = static_cast<std::int16_t>(Word(r));
    auto y = static_cast<std::int16_t>(Word(r));
    auto cx = static_cast<std::int16_t>(Word(r));
    auto cy = static_cast<std::int16_t>(Word(r));
    // Menu and class are read only to move past them; the buffers are reused by the items.
    NameOrNumber(r, ItemText, sizeof ItemText);   // menu: none here
    NameOrNumber(r, ItemClass, sizeof ItemClass); // class: the dialog class
    String(r, TitleText, sizeof TitleText);
    if (style & DS_SETFONT) {
        // The point size; in DIALOGEX the weight, then one word for the italic and charset bytes.
        Word(r);
        if (extended)
            Word(r), Word(r);
        String(r, FaceText, sizeof FaceText);
    }
    *header = DialogHeader{extended, style, exStyle, items, x, y, cx, cy, TitleText};
    return r.ok;
}

bool ReadDialogItem(TemplateReader& r, bool extended, DialogItem* item)
{
    // Each item is aligned relative to the template's start.
    Align4(r);
    DWORD itemStyle = 0;
    DWORD itemExStyle = 0;
    if (extended) {
        Dword(r);
        itemExStyle = Dword(r);
        itemStyle = Dword(r);
    } else {
        itemStyle = Dword(r);
        itemExStyle = Dword(r);
    }
    auto ix = static_cast<std::int16_t>(Word(r));
    auto iy = static_cast<std::int16_t>(Word(r));
    auto icx = static_cast<std::int16_t>(Word(r));
    auto icy = static_cast<std::int16_t>(Word(r));
    // An id is 16 bits in DIALOG, 32 bits in DIALOGEX.
    int id = extended ? static_cast<int>(Dword(r)) : Word(r);
    int classNumber = NameOrNumber(r, ItemClass, sizeof ItemClass);
    const char* className = classNumber >= 0 ? ClassOfNumber(classNumber) : ItemClass;
    int textNumber = NameOrNumber(r, ItemText, sizeof ItemText);
    // Creation data is skipped; a count beyond the template's end fails the item.
    std::uint16_t extra = Word(r);
    if (static_cast<std::size_t>(r.end - r.p) < extra)
        r.ok = false;
    else
        r.p += extra;
    LPCSTR text = textNumber >= 0 ? MAKEINTRESOURCEA(static_cast<unsigned>(textNumber)) : ItemText;
    *item = DialogItem{itemStyle, itemExStyle, ix, iy, icx, icy, id, className, text};
    return r.ok;
}

int UnitsToPixelsX(int units)
{
    // Rounds to the nearest pixel: 10 units give (60 + 2) / 4 = 15, and 7 units give 44 / 4 = 11
    // for 10.5.
    return (units * BASE_UNIT_X + 2) / 4;
}

int UnitsToPixelsY(int units)
{
    // 10 units give (130 + 4) / 8 = 16 for 16.25.
    return (units * BASE_UNIT_Y + 4) / 8;
}
