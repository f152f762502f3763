// The uninstall entry: the screensaver's line in the system's list of
// installed software, and the command that removes it again.
#include "shell/shell.h"

#include "base/bytes.h"
#include "base/in_register.h"

#include <cstdint>
#include <cstring>

const char* SaverFileName = nullptr;

namespace {

enum EntryText { DISPLAY_NAME, UNINSTALL_COMMAND, ICON_PATH, PUBLISHER, DISPLAY_VERSION, ENTRY_TEXT_COUNT };

constexpr char UNINSTALL_ROOT[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";
constexpr char SAVER_SUFFIX[] = " ScreenSaver";
constexpr char UNINSTALL_ARGUMENT[] = " /U";
// A file name's extension with its dot, taken off for the display name.
constexpr std::size_t EXTENSION_LENGTH = 4;
const DWORD ONE = 1;

// The values of the entry, in the order they are written, and what each
// held before, to put back when the entry cannot be written whole. The
// last two come from the program's version information and are written
// only when it has them. The names lie back to back, each with its NUL,
// and a second table says which text each value holds (ONE_VALUE: the
// REG_DWORD 1): no pointers, which the program would have to relocate.
constexpr int ENTRY_VALUE_COUNT = 7;
constexpr char ENTRY_VALUE_NAMES[] =
    "DisplayName\0UninstallString\0DisplayIcon\0NoModify\0NoRepair\0Publisher\0DisplayVersion";
constexpr std::uint8_t ONE_VALUE = ENTRY_TEXT_COUNT;
constexpr std::uint8_t ENTRY_VALUE_TEXTS[ENTRY_VALUE_COUNT] = {
    DISPLAY_NAME, UNINSTALL_COMMAND, ICON_PATH, ONE_VALUE, ONE_VALUE, PUBLISHER, DISPLAY_VERSION,
};

// The module's state, in one record:
//   keyCreated: set when the last RegisterUninstall made the key;
//     RemoveNewUninstallEntry takes such a key away again, and only such
//     a key;
//   key, texts: the key name and the value texts. All are built before
//     anything is written, so that a name too long for them leaves no
//     entry at all rather than one that cannot be removed;
//   oldValues: what each value held before, to put back.
struct Uninstall {
    bool keyCreated;
    char key[SHELL_TEXT_SIZE];
    char texts[ENTRY_TEXT_COUNT][SHELL_TEXT_SIZE];
    SavedValue oldValues[ENTRY_VALUE_COUNT];
};
Uninstall TheUninstall;

// The record through a register (base/in_register.h).
Uninstall& Here()
{
    return *InRegister(&TheUninstall);
}

// Keeps the first keep characters of out (SHELL_TEXT_SIZE bytes) and
// appends the string text. Returns 1, or 0 with out empty when they do not
// fit.
int JoinText(char* out, std::size_t keep, const char* text)
{
    std::size_t length = std::strlen(text);
    if (keep + length + 1 > SHELL_TEXT_SIZE) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out + keep, text, length + 1);
    return 1;
}

LONG SetText(HKEY key, const char* valueName, const char* text)
{
    return RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

// The running program's version information (type 16, id 1): a tree of
// blocks, each its length, its value's length, its kind, its UTF-16 key,
// then its value and its children, 4-byte aligned. Copies the text of key
// from the first string table into out (SHELL_TEXT_SIZE bytes, in the ANSI
// code page); out is empty when the program has no such text or it does
// not fit.
const std::uint8_t* VersionData = nullptr;
std::uint32_t VersionSize = 0;

[[gnu::noinline]] std::uint32_t Word(std::uint32_t at) { return ReadLe16(VersionData + at); }

// A block of the tree: where its value starts, where its children start,
// and where it ends.
struct VersionBlock {
    std::uint32_t value;
    std::uint32_t children;
    std::uint32_t end;
};

// Replaces block with the first of its children whose key is key (empty:
// the first child whatever its key). Returns false, leaving block in any
// state, when there is none or a child before it does not fit.
bool Child(VersionBlock& block, const char* key)
{
    // The empty key matches no block's key past its first character: the
    // comparison stops there.
    const char* k = key;
    std::uint32_t end = block.end;
    for (std::uint32_t at = block.children; at < end; at = (at + 3) & ~3u) {
        if (at + 6 > end || Word(at) < 6 || at + Word(at) > end)
            return false;
        std::uint32_t blockEnd = at + Word(at);
        std::uint32_t p = at + 6;
        bool equal = true;
        std::uint32_t i = 0;
        for (; p + 2 <= blockEnd && Word(p) != 0; p += 2, ++i)
            equal = equal && k[i] != 0 && Word(p) == static_cast<std::uint8_t>(k[i]);
        std::uint32_t value = (p + 2 + 3) & ~3u;
        std::uint32_t valueBytes = Word(at + 4) == 1 ? Word(at + 2) * 2 : Word(at + 2);
        if (value + valueBytes > blockEnd)
            return false;
        if (key[0] == 0 || (equal && key[i] == 0)) {
            block = VersionBlock{value, (value + valueBytes + 3) & ~3u, blockEnd};
            return true;
        }
        at = blockEnd;
    }
    return false;
}

// The keys from the resource down to the first string table, back to back
// with their NULs: the root and the table, whatever their keys (empty),
// and "StringFileInfo" between them.
constexpr char TABLE_PATH[] = "\0StringFileInfo\0";

void ReadVersionText(const char* key, char* out)
{
    out[0] = 0;
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
    if (found == nullptr)
        return;
    // In Win32 the loaded resource is its data's address, and LockResource
    // gives it back unchanged: one import fewer without it.
    VersionData = static_cast<const std::uint8_t*>(LoadResource(nullptr, found));
    VersionSize = SizeofResource(nullptr, found);
    // The whole resource as the parent of the root block; then the root,
    // its "StringFileInfo", the first string table (TABLE_PATH), and key's
    // string.
    VersionBlock block{0, 0, VersionSize};
    if (VersionData == nullptr)
        return;
    // The next key is TABLE_PATH's next one, and after its last, key: no
    // step reads past TABLE_PATH's end.
    const char* step = TABLE_PATH;
    for (int depth = 0; depth < 4; ++depth) {
        if (!Child(block, step))
            return;
        step = depth < 2 ? step + std::strlen(step) + 1 : key;
    }
    if (block.value >= block.end)
        return;
    std::uint32_t value = block.value;
    std::uint32_t end = block.end;
    int length = 0;
    while (value + 2 * length + 2 <= end && Word(value + 2 * length) != 0)
        ++length;
    const auto* text = reinterpret_cast<const WCHAR*>(VersionData + value);
    int bytes = length == 0 ? 0 : WideCharToMultiByte(CP_ACP, 0, text, length, out, SHELL_TEXT_SIZE - 1, nullptr, nullptr);
    out[bytes > 0 ? bytes : 0] = 0;
}

}  // namespace

int QuotedCommand(char* out, const char* path, const char* argument)
{
    std::size_t pathLength = std::strlen(path);
    std::size_t quotes = std::memchr(path, ' ', pathLength) != nullptr ? 2 : 0;
    std::size_t argumentLength = std::strlen(argument);
    if (pathLength == 0 || pathLength + quotes + argumentLength + 1 > SHELL_PATH_SIZE) {
        out[0] = 0;
        return 0;
    }
    // Moved, not copied: out may be path itself.
    char* p = out + quotes / 2;
    std::memmove(p, path, pathLength);
    p += pathLength;
    if (quotes != 0) {
        out[0] = '"';
        *p++ = '"';
    }
    std::memcpy(p, argument, argumentLength + 1);
    return 1;
}

int WriteMachineString(const char* key, const char* valueName, const char* text)
{
    HKEY opened = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &opened, nullptr) != ERROR_SUCCESS)
        return 0;
    LONG written = SetText(opened, valueName, text);
    RegCloseKey(opened);
    return written == ERROR_SUCCESS ? 1 : 0;
}

LONG ReplaceValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size, SavedValue* saved)
{
    saved->name = name;
    saved->size = sizeof saved->data;
    saved->found = RegQueryValueExA(key, name, nullptr, &saved->type, saved->data, &saved->size);
    return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
}

void PutBackValue(HKEY key, const SavedValue* saved)
{
    if (saved->found == ERROR_SUCCESS)
        RegSetValueExA(key, saved->name, 0, saved->type, saved->data, saved->size);
    else if (saved->found == ERROR_FILE_NOT_FOUND)
        RegDeleteValueA(key, saved->name);
}

int RegisterUninstall()
{
    Uninstall& u = Here();
    char* displayName = u.texts[DISPLAY_NAME];
    // Without a name the key would be the UnInstall key itself.
    const char* name = SaverFileName;
    if (name == nullptr || name[0] == 0)
        return 0;
    std::size_t nameLength = std::strlen(name);
    std::memcpy(u.key, UNINSTALL_ROOT, sizeof UNINSTALL_ROOT - 1);
    if (!JoinText(u.key, sizeof UNINSTALL_ROOT - 1, name))
        return 0;

    std::size_t displayLength = nameLength > EXTENSION_LENGTH ? nameLength - EXTENSION_LENGTH : nameLength;
    // The name fits where the key's longer text did.
    std::memcpy(displayName, name, displayLength);
    displayName[displayLength] = 0;
    if (FindNoCase(displayName, "screensaver") == 0 && FindNoCase(displayName, "screen saver") == 0) {
        if (!JoinText(displayName, displayLength, SAVER_SUFFIX))
            return 0;
    }

    // The long path, even where system.ini holds the short one: the command
    // names the file that the user sees. In quotes when it holds a space,
    // or Windows would try each part before a space as a program.
    // An empty path (no Windows directory, or one too long) leaves the
    // icon path empty, and an empty path makes no command.
    if (!JoinText(u.texts[ICON_PATH], 0, WindowsPath(name)))
        return 0;
    char command[SHELL_PATH_SIZE];
    if (!QuotedCommand(command, u.texts[ICON_PATH], UNINSTALL_ARGUMENT) ||
        !JoinText(u.texts[UNINSTALL_COMMAND], 0, command))
        return 0;

    ReadVersionText("CompanyName", u.texts[PUBLISHER]);
    ReadVersionText("ProductVersion", u.texts[DISPLAY_VERSION]);

    // Whole or not at all: when a value cannot be written (which leaves it
    // as it was), every value written before it gets back what it held, or
    // goes when it was not there; and a key made here goes. An old value
    // too long to keep stays overwritten with the new one.
    HKEY key = nullptr;
    DWORD disposition = 0;
    u.keyCreated = false;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, u.key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return 0;
    int written = 0;
    for (const char* name = ENTRY_VALUE_NAMES; written < ENTRY_VALUE_COUNT;
         ++written, name += std::strlen(name) + 1) {
        SavedValue& old = u.oldValues[written];
        old.found = ERROR_FILE_NOT_FOUND + 1;  // nothing to put back: not written
        std::uint8_t text = ENTRY_VALUE_TEXTS[written];
        LONG set;
        if (text == ONE_VALUE) {
            set = ReplaceValue(key, name, REG_DWORD, &ONE, sizeof ONE, &old);
        } else {
            const char* data = u.texts[text];
            if (data[0] == 0)
                continue;
            set = ReplaceValue(key, name, REG_SZ, data, static_cast<DWORD>(std::strlen(data) + 1), &old);
        }
        if (set != ERROR_SUCCESS)
            break;
    }
    bool whole = written == ENTRY_VALUE_COUNT;
    while (!whole && written-- > 0)
        PutBackValue(key, &u.oldValues[written]);
    RegCloseKey(key);
    if (!whole) {
        if (disposition == REG_CREATED_NEW_KEY)
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, u.key);
        return 0;
    }
    u.keyCreated = disposition == REG_CREATED_NEW_KEY;
    return 1;
}

void RemoveNewUninstallEntry()
{
    Uninstall& u = Here();
    if (u.keyCreated)
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, u.key);
    u.keyCreated = false;
}
