// The registry's file in the sandbox: what a test seeds is what the calls
// read, every change is saved as REGEDIT4 text at once, a file changed by
// someone else is read again, and a change that cannot be saved is
// undone. (How the calls behave is the Win32 behaviour suite's.)
#include "hostwin/core/syscalls.h"
#include "tests/hostwin/machine_fixture.h"

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// Gives the raw bytes the query returns, including any stored terminator, or a marker text when
// the key or the value is missing.
std::string ReadString(HKEY root, const char* subKey, const char* name, DWORD* type = nullptr)
{
    HKEY key = nullptr;
    if (RegOpenKeyA(root, subKey, &key) != ERROR_SUCCESS)
        return "<no key>";
    char data[256];
    DWORD size = sizeof data;
    DWORD ignored = 0;
    LONG result = RegQueryValueExA(key, name, nullptr, type != nullptr ? type : &ignored,
                                   reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(data, size) : "<no value>";
}

// The seed covers each REGEDIT4 value form: a default value (@), a hex(2) line continued with a
// backslash, escaped quotes and backslashes in a name and in data, a dword, a hex(7) list and
// plain hex.
constexpr char SEED[] =
    "REGEDIT4\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\.txt]\r\n"
    "@=\"txtfile\"\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\txtfile\\shell\\Open\\Command]\r\n"
    "@=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,5c,4e,4f,54,45,50,41,44,2e,45,58,\\\r\n"
    "  45,20,25,31,00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
    "\"Quoted \\\"name\\\"\"=\"C:\\\\Path\\\\\"\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"List\"=hex(7):61,00,62,63,00,00\r\n"
    "\"Raw\"=hex:01,02,ff\r\n";

}  // namespace

using RegistryFile = MachineTest;

TEST_F(RegistryFile, ASeededFileIsWhatTheCallsRead)
{
    WriteSandboxFile("registry.reg", SEED);
    DWORD type = 0;
    // Strings are read back with their terminator, so the expected values carry it.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ".txt", nullptr, &type), std::string("txtfile\0", 8));
    EXPECT_EQ(type, REG_SZ);
    // Keys under HKEY_CLASSES_ROOT are reached through HKEY_LOCAL_MACHINE\Software\Classes, and
    // key names match in any case.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "Software\\Classes\\txtfile\\shell\\open\\command", "", &type),
              std::string("%SystemRoot%\\NOTEPAD.EXE %1\0", 28));
    EXPECT_EQ(type, REG_EXPAND_SZ);
    // Value names match in any case, and the escapes in the name and data are undone.
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, "Software\\Test", "quoted \"NAME\""), std::string("C:\\Path\\\0", 9));
    // A dword is read back as four bytes, low byte first.
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, "Software\\Test", "Count", &type), std::string("\x2a\0\0\0", 4));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, "Software\\Test", "List", &type), std::string("a\0bc\0\0", 6));
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, "Software\\Test", "Raw", &type), "\x01\x02\xff");
    EXPECT_EQ(type, REG_BINARY);
    // A file that reads without trouble leaves no transcript.
    EXPECT_FALSE(std::filesystem::exists(SandboxFile("transcript.txt")));
}

TEST_F(RegistryFile, EveryChangeIsSavedAtOnceAsRegeditText)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\My Saver.scr",
                              0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char display[] = "My Saver ScreenSaver";
    const char command[] = "C:\\WINDOWS\\My Saver.scr /U";
    ASSERT_EQ(RegSetValueExA(key, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(display), sizeof display),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command), sizeof command),
              ERROR_SUCCESS);
    const char cut[] = "ab\"c";
    // Only two bytes are given, so the stored string has no terminator.
    ASSERT_EQ(RegSetValueExA(key, "Cut", 0, REG_SZ, reinterpret_cast<const BYTE*>(cut), 2), ERROR_SUCCESS);
    DWORD number = 0x12345678;
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    // Each parent key is saved as its own empty section, in the spelling used to create it; the
    // unterminated string is saved as hex(1) bytes, and the nameless value as @.
    EXPECT_EQ(ReadSandboxFile("registry.reg"),
              "REGEDIT4\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\My Saver.scr]\r\n"
              "\"DisplayName\"=\"My Saver ScreenSaver\"\r\n"
              "\"UninstallString\"=\"C:\\\\WINDOWS\\\\My Saver.scr /U\"\r\n"
              "\"Cut\"=hex(1):61,62\r\n"
              "@=dword:12345678\r\n"
              "\r\n");
    // And the file reads back to the same registry.
    WriteSandboxFile("registry.reg", ReadSandboxFile("registry.reg"));
    // Reading the saved text back gives "ab" with no terminator, so the hex(1) form keeps the
    // exact bytes.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\My Saver.scr", "Cut"),
              "ab");
}

TEST_F(RegistryFile, AFileChangedBetweenCallsIsReadAgainAndOpenKeysStayOpen)
{
    WriteSandboxFile("registry.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"1\"\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n");
    HKEY a = nullptr;
    HKEY b = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "A", &a), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "B", &b), ERROR_SUCCESS);
    // Another writer replaces the file (a new size tells it apart even
    // within the same tick of the clock).
    WriteSandboxFile("registry.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"22\"\r\n");
    char data[8];
    DWORD size = sizeof data;
    // The open handle survives the file being read again and sees the new value.
    EXPECT_EQ(RegQueryValueExA(a, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, "22");
    size = sizeof data;
    // B is missing from the new file, so its still-open handle reports ERROR_KEY_DELETED.
    EXPECT_EQ(RegQueryValueExA(b, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_KEY_DELETED);
    RegCloseKey(a);
    RegCloseKey(b);
}

TEST_F(RegistryFile, AChangeThatCannotBeSavedIsUndone)
{
    WriteSandboxFile("registry.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"old\"\r\n");
    HKEY a = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "A", &a), ERROR_SUCCESS);
    // Every open of a file now fails with EACCES, so no change can be saved.
    HostSys.open = [](const char*, int, mode_t) {
        errno = EACCES;
        return -1;
    };
    // Both the value change and the new key fail with ERROR_CANTWRITE.
    EXPECT_EQ(RegSetValueExA(a, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 4), ERROR_CANTWRITE);
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "A\\New", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &created, nullptr),
              ERROR_CANTWRITE);
    // Restores the real open so that the checks below, and the fixture's teardown, use real files.
    ResetHostSyscalls();
    char data[8];
    DWORD size = sizeof data;
    // The old value and the missing key show that the unsaved changes were rolled back in memory.
    EXPECT_EQ(RegQueryValueExA(a, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, "old");
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "A\\New", &created), ERROR_FILE_NOT_FOUND);
    RegCloseKey(a);
}

TEST_F(RegistryFile, LinesThatCannotBeReadAreNamedInTheTranscript)
{
    // Reading goes on past bad lines: each is named by its number from one, counting the REGEDIT4
    // line; a nine-digit dword and a string with no closing quote are refused, while "good" on the
    // next line is still read.
    WriteSandboxFile("registry.reg", "REGEDIT4\n\"outside\"=\"x\"\n[HKEY_NOWHERE\\X]\n[HKEY_CURRENT_USER\\Ok]\n"
                                     "\"d\"=dword:123456789\n\"s\"=\"no end\n\"good\"=\"yes\"\n");
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, "Ok", "good"), std::string("yes\0", 4));
    EXPECT_EQ(ReadSandboxFile("transcript.txt"),
              "registry: registry.reg line 2: a value outside a key\n"
              "registry: registry.reg line 3: an unknown root key\n"
              "registry: registry.reg line 5: a dword that is not 1 to 8 hex digits\n"
              "registry: registry.reg line 6: a string that does not end or does not fit\n");
}

TEST_F(RegistryFile, WithoutASandboxTheRegistryLivesInMemoryOnly)
{
    // Without HOSTWIN_SANDBOX there is no file to load from or save to.
    unsetenv("HOSTWIN_SANDBOX");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Memory", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("m"), 2), ERROR_SUCCESS);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, "Memory", "v"), std::string("m\0", 2));
    RegCloseKey(key);
    // Deletes the key so that the in-memory registry holds no key left from this test.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Memory");
}

TEST_F(RegistryFile, ALargeSeedIsReadWhole)
{
    std::string text = "REGEDIT4\r\n\r\n";
    // 300 keys, each with one dword of i % 10.
    for (int i = 0; i < 300; ++i)
        text += "[HKEY_CURRENT_USER\\Many\\Key" + std::to_string(i) + "]\r\n\"n\"=dword:" + std::to_string(i % 10) + "\r\n\r\n";
    WriteSandboxFile("registry.reg", text);
    // Key299 holds 299 % 10 = 9 as four bytes, low byte first; no transcript means every line was
    // read.
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, "Many\\Key299", "n"), std::string("\x09\0\0\0", 4));
    EXPECT_FALSE(std::filesystem::exists(SandboxFile("transcript.txt")));
}
