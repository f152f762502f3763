// Behaviour of the advapi32 registry calls that the uninstall entry, the
// document associations and delayed renames rely on. Runs against hostwin
// natively and against real Win32 under Wine; both must pass alike.
#include "platform/win32.h"
#include "tests/win32/check.h"

#include <cstring>

namespace {

// Every case except the classes one works under this key in HKEY_CURRENT_USER.
constexpr char TEST_KEY[] = "Software\\saverpack-registry-test";

// Deletes the test key and the sub keys the cases make (deepest first).
void RemoveTestKeys()
{
    // Listed deepest first because RegDeleteKeyA removes only keys without sub keys; the delete
    // test below shows a parent with a child is refused. Errors are ignored, so keys that do not
    // exist are fine. Cases call this both before and after they run, so leftovers from an earlier
    // failed run cannot turn a new key into an existing one.
    static const char* const subKeys[] = {
        "Software\\saverpack-registry-test\\a\\b\\c",
        "Software\\saverpack-registry-test\\a\\b",
        "Software\\saverpack-registry-test\\a",
        "Software\\saverpack-registry-test\\Values",
        "Software\\saverpack-registry-test\\Gone",
        "Software\\saverpack-registry-test",
    };
    for (const char* subKey : subKeys)
        RegDeleteKeyA(HKEY_CURRENT_USER, subKey);
}

// Creates or opens a key with full access and fails the check on any error. Disposition is
// optional: a local takes it when the caller does not ask for it. The caller must close the
// returned handle.
HKEY CreateKey(const char* subKey, DWORD* disposition = nullptr)
{
    HKEY key = nullptr;
    DWORD ignored = 0;
    LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key,
                                  disposition != nullptr ? disposition : &ignored);
    CHECK_EQ(result, ERROR_SUCCESS);
    return key;
}

// size is the byte count passed to RegSetValueExA and expected back; for strings it includes the
// terminating NUL.
struct ValueCase {
    const char* name;
    DWORD type;
    const char* data;
    DWORD size;
};

// Sizes count every stored byte. For example, the expandable command has 36 characters plus its
// NUL, giving 37. The list ends with two NULs, giving 14 bytes. The value with the empty name is
// the key's default value.
const ValueCase VALUE_CASES[] = {
    {"text", REG_SZ, "C:\\WINDOWS\\saver.scr /U", 25},
    {"empty", REG_SZ, "", 1},
    {"expandable", REG_EXPAND_SZ, "%SystemRoot%\\system32\\NOTEPAD.EXE %1", 37},
    {"number", REG_DWORD, "\x78\x56\x34\x12", 4},
    {"list", REG_MULTI_SZ, "first\0second\0\0", 14},
    {"bytes", REG_BINARY, "\x00\x01\xfe\xff\"\\", 6},
    {"", REG_SZ, "the default value", 18},
};

}  // namespace

CASE(create_makes_every_missing_key_and_says_whether_it_was_new)
{
    RemoveTestKeys();
    DWORD disposition = 0;
    // All three missing levels, a, b and c, come into being from one call, and the call reports a
    // new key.
    HKEY key = CreateKey("Software\\saverpack-registry-test\\a\\b\\c", &disposition);
    CHECK_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    // Key names are compared without regard to case, so this opens the key just made.
    key = CreateKey("SOFTWARE\\SAVERPACK-REGISTRY-TEST\\A\\b\\C", &disposition);
    CHECK_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    // A trailing backslash is accepted and names key a itself.
    key = CreateKey("Software\\saverpack-registry-test\\a\\", &disposition);
    CHECK_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    HKEY opened = nullptr;
    CHECK_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\saverpack-registry-test\\a\\b", &opened),
             ERROR_SUCCESS);
    CHECK(opened != nullptr);
    RegCloseKey(opened);
    // A name from the root's top is refused.
    HKEY refused = nullptr;
    CHECK_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "\\Software\\saverpack-registry-test", 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &refused, nullptr),
             ERROR_BAD_PATHNAME);
    RemoveTestKeys();
}

CASE(values_of_every_type_read_back_as_written)
{
    RemoveTestKeys();
    HKEY key = CreateKey("Software\\saverpack-registry-test\\Values");
    for (const ValueCase& c : VALUE_CASES) {
        CHECK_EQ(RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.data), c.size),
                 ERROR_SUCCESS);
    }
    for (const ValueCase& c : VALUE_CASES) {
        BYTE data[64];
        // The buffer is filled with '#' and the type set to 99, so any field the call fails to
        // write is caught by the checks below.
        std::memset(data, '#', sizeof data);
        DWORD type = 99;
        DWORD size = sizeof data;
        CHECK_EQ(RegQueryValueExA(key, c.name, nullptr, &type, data, &size), ERROR_SUCCESS);
        CHECK_EQ(type, c.type);
        CHECK_EQ(size, c.size);
        CHECK(std::memcmp(data, c.data, c.size) == 0);
    }
    // Another type replaces the value.
    DWORD number = 7;
    // Writing another type under the same name replaces both the type and the data.
    CHECK_EQ(RegSetValueExA(key, "text", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
             ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // The upper case value name finds "text". A null data buffer still reports the type and the
    // size.
    CHECK_EQ(RegQueryValueExA(key, "TEXT", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    CHECK_EQ(type, REG_DWORD);
    CHECK_EQ(size, 4u);
    RegCloseKey(key);
    RemoveTestKeys();
}

CASE(the_default_value_has_a_null_or_an_empty_name)
{
    RemoveTestKeys();
    HKEY key = CreateKey(TEST_KEY);
    char data[32];
    DWORD size = sizeof data;
    // The default value is absent until it is set.
    CHECK_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
             ERROR_FILE_NOT_FOUND);
    // It is set with a null name and read with an empty one; both name the same value. The size 8
    // is "txtfile" plus its NUL.
    CHECK_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("txtfile"), 8),
             ERROR_SUCCESS);
    size = sizeof data;
    CHECK_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
             ERROR_SUCCESS);
    CHECK_EQ(size, 8u);
    CHECK(std::strcmp(data, "txtfile") == 0);
    RegCloseKey(key);
    RemoveTestKeys();
}

CASE(a_buffer_too_small_gets_more_data_the_size_and_nothing_else)
{
    RemoveTestKeys();
    HKEY key = CreateKey(TEST_KEY);
    CHECK_EQ(RegSetValueExA(key, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 4), ERROR_SUCCESS);
    struct Row {
        DWORD room;
        LONG result;
    };
    // Each row gives the buffer room and the expected result for the 4 byte value "abc" plus NUL.
    // Rooms 0 and 3 are too small; rooms 4 and 10 fit.
    const Row rows[] = {{0, ERROR_MORE_DATA}, {3, ERROR_MORE_DATA}, {4, ERROR_SUCCESS}, {10, ERROR_SUCCESS}};
    for (const Row& row : rows) {
        char data[10];
        std::memset(data, '#', sizeof data);
        DWORD type = 99;
        DWORD size = row.room;
        CHECK_EQ(RegQueryValueExA(key, "s", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
                 row.result);
        // Even on ERROR_MORE_DATA, the type and the needed size of 4 are reported, and the buffer
        // stays untouched.
        CHECK_EQ(type, REG_SZ);
        CHECK_EQ(size, 4u);
        if (row.result == ERROR_MORE_DATA)
            CHECK_EQ(data[0], '#');
        else
            CHECK(std::strcmp(data, "abc") == 0);
    }
    // Without a buffer the size alone is reported.
    DWORD size = 0;
    CHECK_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    CHECK_EQ(size, 4u);
    RegCloseKey(key);
    RemoveTestKeys();
}

CASE(a_string_without_its_terminator_gets_one_only_where_there_is_room)
{
    RemoveTestKeys();
    HKEY key = CreateKey(TEST_KEY);
    // "abc" with a size of 2 stores "ab": the byte after it is no
    // terminator. A size that stops just before the terminator takes it in.
    CHECK_EQ(RegSetValueExA(key, "cut", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 2), ERROR_SUCCESS);
    CHECK_EQ(RegSetValueExA(key, "whole", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
    char data[8];
    std::memset(data, '#', sizeof data);
    // With 8 bytes of room, the read appends a NUL after the two stored bytes, while the reported
    // size stays 2.
    DWORD size = sizeof data;
    CHECK_EQ(RegQueryValueExA(key, "cut", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
             ERROR_SUCCESS);
    CHECK_EQ(size, 2u);
    CHECK(data[0] == 'a' && data[1] == 'b' && data[2] == '\0');
    std::memset(data, '#', sizeof data);
    // Room for exactly the two stored bytes leaves no space for a terminator, so data[2] keeps its
    // '#'.
    size = 2;
    CHECK_EQ(RegQueryValueExA(key, "cut", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
             ERROR_SUCCESS);
    CHECK_EQ(size, 2u);
    CHECK_EQ(data[2], '#');
    size = sizeof data;
    CHECK_EQ(RegQueryValueExA(key, "whole", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
             ERROR_SUCCESS);
    // Asked to store 3 bytes, the key holds 4, because the byte after them was the NUL.
    CHECK_EQ(size, 4u);
    RegCloseKey(key);
    RemoveTestKeys();
}

CASE(missing_keys_and_values_are_not_found)
{
    RemoveTestKeys();
    // The handle is preset to a non-null value so the check below shows that a failed open writes
    // null into it.
    HKEY key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(1234));
    CHECK_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software\\saverpack-registry-test\\nothing", &key),
             ERROR_FILE_NOT_FOUND);
    CHECK(key == nullptr);
    key = CreateKey(TEST_KEY);
    DWORD size = 0;
    CHECK_EQ(RegQueryValueExA(key, "nothing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    CHECK_EQ(RegDeleteValueA(key, "nothing"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    RemoveTestKeys();
}

CASE(open_with_no_sub_key_gives_the_same_key_back)
{
    HKEY key = nullptr;
    // An empty or null sub key gives back the root handle itself, so nothing is opened that would
    // need closing.
    CHECK_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "", &key), ERROR_SUCCESS);
    CHECK(key == HKEY_CURRENT_USER);
    CHECK_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, nullptr, &key), ERROR_SUCCESS);
    CHECK(key == HKEY_LOCAL_MACHINE);
}

CASE(a_key_opened_for_reading_takes_no_values)
{
    RemoveTestKeys();
    RegCloseKey(CreateKey(TEST_KEY));
    HKEY key = nullptr;
    CHECK_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, TEST_KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
    // KEY_READ does not include the right to set values.
    CHECK_EQ(RegSetValueExA(key, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("a"), 2), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    RemoveTestKeys();
}

CASE(only_keys_without_sub_keys_are_deleted_and_their_handles_go_stale)
{
    RemoveTestKeys();
    HKEY leaf = CreateKey("Software\\saverpack-registry-test\\a\\b");
    CHECK_EQ(RegSetValueExA(leaf, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), ERROR_SUCCESS);
    // Key a still has sub key b, so the delete is refused with ERROR_ACCESS_DENIED.
    CHECK_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\saverpack-registry-test\\a"), ERROR_ACCESS_DENIED);
    CHECK_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\saverpack-registry-test\\a\\b"), ERROR_SUCCESS);
    DWORD size = 0;
    // The handle opened before the delete stays valid to close, but reads and writes through it
    // report ERROR_KEY_DELETED.
    CHECK_EQ(RegQueryValueExA(leaf, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    CHECK_EQ(RegSetValueExA(leaf, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), ERROR_KEY_DELETED);
    CHECK_EQ(RegCloseKey(leaf), ERROR_SUCCESS);
    // The first close releases the handle, so a second close finds it invalid.
    CHECK_EQ(RegCloseKey(leaf), ERROR_INVALID_HANDLE);
    CHECK_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\saverpack-registry-test\\a\\b"), ERROR_FILE_NOT_FOUND);
    // A new key of the same name starts without the old values.
    HKEY again = CreateKey("Software\\saverpack-registry-test\\a\\b");
    CHECK_EQ(RegQueryValueExA(again, "v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(again);
    RemoveTestKeys();
}

CASE(classes_root_shows_the_machines_software_classes)
{
    const char* extension = ".saverpack-registry-test";
    HKEY key = nullptr;
    CHECK_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, extension, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    // A key written through HKEY_CLASSES_ROOT must appear under
    // HKEY_LOCAL_MACHINE\SOFTWARE\Classes. The size 7 is "spfile" plus its NUL.
    CHECK_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("spfile"), 7), ERROR_SUCCESS);
    RegCloseKey(key);
    CHECK_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.saverpack-registry-test", &key),
             ERROR_SUCCESS);
    char data[16];
    DWORD size = sizeof data;
    CHECK_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
             ERROR_SUCCESS);
    CHECK(std::strcmp(data, "spfile") == 0);
    RegCloseKey(key);
    // This case removes its own key rather than relying on RemoveTestKeys, which only covers keys
    // under TEST_KEY.
    CHECK_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, extension), ERROR_SUCCESS);
    CHECK_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, extension, &key), ERROR_FILE_NOT_FOUND);
}

int main()
{
    // Runs every CASE in this file and labels the results with the platform's name.
    return check::RunAll("registry_calls", PLATFORM_NAME);
}
