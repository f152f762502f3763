// Opening documents through their file associations, and the registry
// reader beneath. Runs against hostwin natively and against real Win32
// under Wine, where the associations start the project's command recorder;
// both must pass alike.
#include "shell/shell.h"
#include "tests/win32/shell_machine.h"

#include <cstring>
#include <string>

namespace {

const std::string NOTHING_RAN = "<none>";
const char* const DOCUMENT = "C:\\TEMP\\readme.sptab";

// Associates the extension with the class and gives the class the open
// command (none: the class has no command key).
void Associate(const char* extension, const char* className, const std::string* command,
               DWORD type = REG_SZ)
{
    machine::SetString(HKEY_CLASSES_ROOT, extension, nullptr, className);
    if (command != nullptr) {
        std::string key = std::string(className) + "\\shell\\Open\\Command";
        machine::SetString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, *command, type);
    }
}

void Associate(const char* extension, const char* className, const std::string& command,
               DWORD type = REG_SZ)
{
    Associate(extension, className, &command, type);
}

// text with every "<rec>" replaced by the recorder's path.
std::string WithRecorder(const std::string& text)
{
    std::string out = text;
    for (std::size_t at = out.find("<rec>"); at != std::string::npos; at = out.find("<rec>"))
        out.replace(at, 5, machine::RecorderPath());
    return out;
}

// Opens document, checks the result and what ran.
void ExpectOpen(const char* document, int result, const std::string& commandLine)
{
    machine::ForgetRuns();
    CHECK_EQ(OpenDocument(document), result);
    CHECK_TEXT(machine::TakeRun(commandLine != NOTHING_RAN), commandLine);
}

}  // namespace

CASE(an_expanded_command_runs_with_the_document_for_percent_one)
{
    Associate(".sp1", "sp.expanded", std::string("%SystemRoot%\\sp_recorder.exe %1"), REG_EXPAND_SZ);
    ExpectOpen("C:\\TEMP\\readme.sp1", 1, machine::RecorderPath() + " C:\\TEMP\\readme.sp1");
}

CASE(command_lines_from_commands)
{
    struct Row {
        const char* command;
        const char* document;
        const char* commandLine;
    };
    const Row rows[] = {
        // Without "%1" the document follows after one space.
        {"<rec> /open", DOCUMENT, "<rec> /open C:\\TEMP\\readme.sptab"},
        {"<rec>", DOCUMENT, "<rec> C:\\TEMP\\readme.sptab"},
        {"<rec> \"%1\"", DOCUMENT, "<rec> \"C:\\TEMP\\readme.sptab\""},
        {"<rec> %1 /x", DOCUMENT, "<rec> C:\\TEMP\\readme.sptab /x"},
        // The first "%*" becomes two spaces, and only the first "%1" and
        // "%*" are touched.
        {"<rec> %* %1", DOCUMENT, "<rec>    C:\\TEMP\\readme.sptab"},
        {"<rec> %1 %* %1 %*", DOCUMENT, "<rec> C:\\TEMP\\readme.sptab    %1 %*"},
        {"<rec> %*", DOCUMENT, "<rec>    C:\\TEMP\\readme.sptab"},
        // Other percent sequences stay as they are.
        {"<rec> %s %2 %% %d %1 %n%", DOCUMENT, "<rec> %s %2 %% %d C:\\TEMP\\readme.sptab %n%"},
        {"<rec> %2 %%1 %1", DOCUMENT, "<rec> %2 %C:\\TEMP\\readme.sptab %1"},
        // Percent signs in the document are the document's.
        {"<rec> %1", "C:\\TEMP\\100%1%s%%.sptab", "<rec> C:\\TEMP\\100%1%s%%.sptab"},
    };
    for (const Row& row : rows) {
        Associate(".sptab", "sp.table", WithRecorder(row.command));
        ExpectOpen(row.document, 1, WithRecorder(row.commandLine));
    }
}

CASE(a_web_address_is_looked_up_under_html)
{
    Associate(".html", "sp.web", WithRecorder("<rec> web %1"));
    Associate(".sptab", "sp.table", WithRecorder("<rec> table %1"));
    ExpectOpen("http://example.com/readme.sptab", 1, WithRecorder("<rec> web http://example.com/readme.sptab"));
    ExpectOpen("ftp://example.com/readme", 1, WithRecorder("<rec> web ftp://example.com/readme"));
    ExpectOpen("C:\\TEMP\\readme.sptab", 1, WithRecorder("<rec> table C:\\TEMP\\readme.sptab"));
}

CASE(no_extension_class_or_command_runs_nothing)
{
    Associate(".dir", "sp.dir", WithRecorder("<rec> dir %1"));
    Associate(".spnocmd", "sp.nocommand", nullptr);
    Associate(".spnoclass", "sp.noclass.nowhere", nullptr);
    const char* documents[] = {
        "C:\\TEMP\\readme",         // no dot: no lookup at all
        "",                         // the empty document has no dot either
        "C:\\my.dir\\readme",       // the extension is ".dir\readme", not ".dir"
        "C:\\TEMP\\readme.spnone",  // no association
        "C:\\TEMP\\readme.spnocmd", // a class without an open command
        "C:\\TEMP\\readme.spnoclass",
        "C:\\TEMP\\readme.",        // the extension "." itself
    };
    for (const char* document : documents)
        ExpectOpen(document, 0, NOTHING_RAN);
    // The directory's own extension is associated; a file there with one of
    // its own opens as usual.
    ExpectOpen("C:\\my.dir\\readme.dir", 1, WithRecorder("<rec> dir C:\\my.dir\\readme.dir"));
}

CASE(winexec_below_32_is_failure)
{
    if (!machine::CAN_SET_WINEXEC_RESULT) {
        // Real Windows gives a result below 32 for a program that does not
        // exist.
        Associate(".spmissing", "sp.missing", std::string("C:\\sp_no_such_folder\\nothing.exe %1"));
        CHECK_EQ(OpenDocument("C:\\TEMP\\readme.spmissing"), 0);
        machine::Sandboxed(false, "a WinExec result of its choosing, for 31 and 32");
        return;
    }
    Associate(".sptab", "sp.table", WithRecorder("<rec> %1"));
    machine::SetWinExecResult(31);
    ExpectOpen(DOCUMENT, 0, WithRecorder("<rec> C:\\TEMP\\readme.sptab"));
    machine::SetWinExecResult(32);
    ExpectOpen(DOCUMENT, 1, WithRecorder("<rec> C:\\TEMP\\readme.sptab"));
    machine::SetWinExecResult(0);
    ExpectOpen(DOCUMENT, 0, WithRecorder("<rec> C:\\TEMP\\readme.sptab"));
    machine::SetWinExecResult(33);
}

// The command line has room for 383 characters; a longer one is not run at
// all rather than cut into a command that opens some other file.
CASE(a_command_line_too_long_runs_nothing)
{
    std::string command = WithRecorder("<rec> \"%1\" /q");
    Associate(".sptab", "sp.table", command);
    std::size_t fixed = command.size() - 2 + std::strlen("C:\\TEMP\\.sptab");
    std::string fits = "C:\\TEMP\\" + std::string(SHELL_COMMAND_SIZE - 1 - fixed, 'f') + ".sptab";
    std::string expected = WithRecorder("<rec> \"") + fits + "\" /q";
    CHECK_EQ(expected.size(), SHELL_COMMAND_SIZE - 1);
    ExpectOpen(fits.c_str(), 1, expected);
    std::string tooLong = "C:\\TEMP\\" + std::string(SHELL_COMMAND_SIZE - fixed, 'f') + ".sptab";
    ExpectOpen(tooLong.c_str(), 0, NOTHING_RAN);

    // Without "%1" as well.
    Associate(".sptab", "sp.table", WithRecorder("<rec>"));
    std::string document = "C:\\" + std::string(SHELL_COMMAND_SIZE, 'g') + ".sptab";
    ExpectOpen(document.c_str(), 0, NOTHING_RAN);
}

CASE(query_open_command_reports_the_command_and_runs_nothing)
{
    Associate(".sp1", "sp.expanded", std::string("%SystemRoot%\\sp_recorder.exe %* \"%1\""), REG_EXPAND_SZ);
    Associate(".html", "sp.web", WithRecorder("<rec> web %1"));
    machine::ForgetRuns();
    char out[SHELL_REGISTRY_SIZE];
    std::memset(out, '#', sizeof out);
    CHECK_EQ(QueryOpenCommand("C:\\TEMP\\readme.sp1", out), 1);
    CHECK_TEXT(out, machine::RecorderPath() + " %* \"%1\"");
    CHECK_EQ(QueryOpenCommand("http://example.com/", nullptr), 1);
    CHECK_EQ(QueryOpenCommand("", out), 0);

    Associate(".spnocmd", "sp.nocommand", nullptr);
    std::memcpy(out, "kept", 5);
    CHECK_EQ(QueryOpenCommand("C:\\TEMP\\readme.spnocmd", out), 0);
    CHECK_EQ(QueryOpenCommand("C:\\TEMP\\readme.spnone", out), 0);
    CHECK_TEXT(out, "kept");
    CHECK_TEXT(machine::TakeRun(false), NOTHING_RAN);

    // Query mode ends with the query: the next open runs.
    ExpectOpen("C:\\TEMP\\readme.sp1", 1, machine::RecorderPath() + "    \"C:\\TEMP\\readme.sp1\"");
}

CASE(registry_strings_that_fit_and_those_that_count_as_absent)
{
    const char* key = "SOFTWARE\\saverpack tests\\strings";
    std::string fits(SHELL_REGISTRY_SIZE - 1, 'a');
    std::string tooLong(SHELL_REGISTRY_SIZE, 'b');
    machine::SetString(HKEY_LOCAL_MACHINE, key, nullptr, "default text");
    machine::SetString(HKEY_LOCAL_MACHINE, key, "named", "named text");
    machine::SetString(HKEY_LOCAL_MACHINE, key, "empty", "");
    machine::SetString(HKEY_LOCAL_MACHINE, key, "fits", fits);
    machine::SetString(HKEY_LOCAL_MACHINE, key, "too long", tooLong);
    // Stored without their NUL (the byte after the data is not one, or the
    // registry would count it in): one with room left in the buffer, one
    // that fills it to the last byte.
    std::string unterminated = tooLong + "c";
    machine::SetValue(HKEY_LOCAL_MACHINE, key, "unterminated", REG_SZ, "0123456789c", 10);
    machine::SetValue(HKEY_LOCAL_MACHINE, key, "unterminated full", REG_SZ, unterminated.c_str(),
                      static_cast<DWORD>(SHELL_REGISTRY_SIZE));
    DWORD number = 0x41;
    machine::SetValue(HKEY_LOCAL_MACHINE, key, "number", REG_DWORD, &number, sizeof number);
    machine::SetValue(HKEY_LOCAL_MACHINE, key, "binary", REG_BINARY, "abc", 4);

    struct Row {
        const char* valueName;
        const char* text;  // null: absent
    };
    const Row rows[] = {
        {nullptr, "default text"},
        {"named", "named text"},
        {"empty", ""},
        {"fits", fits.c_str()},
        {"too long", nullptr},
        {"unterminated", "0123456789"},
        {"unterminated full", nullptr},
        {"number", nullptr},
        {"binary", nullptr},
        {"missing", nullptr},
    };
    for (const Row& row : rows) {
        const char* read = ReadRegistryString(HKEY_LOCAL_MACHINE, key, row.valueName);
        if (row.valueName != nullptr && (read == nullptr) != (row.text == nullptr))
            std::printf("    value \"%s\"\n", row.valueName);
        if (row.text == nullptr)
            CHECK(read == nullptr);
        else
            CHECK_TEXT(read != nullptr ? read : "<absent>", row.text);
    }
    CHECK(ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\saverpack tests\\no such key", nullptr) == nullptr);
    // One buffer for every read.
    const char* first = ReadRegistryString(HKEY_LOCAL_MACHINE, key, "named");
    const char* second = ReadRegistryString(HKEY_LOCAL_MACHINE, key, nullptr);
    CHECK(first == second);
    CHECK_TEXT(first, "default text");
}

CASE(expandable_strings_are_expanded_and_must_fit_once_expanded)
{
    const char* key = "SOFTWARE\\saverpack tests\\expand";
    std::string dir = machine::WindowsDirectory();
    machine::SetString(HKEY_LOCAL_MACHINE, key, "root", "%SystemRoot%\\x", REG_EXPAND_SZ);
    machine::SetString(HKEY_LOCAL_MACHINE, key, "unknown", "%SP_NO_SUCH_VARIABLE%\\x", REG_EXPAND_SZ);
    // %windir% grows by two characters when expanded: the value fits the
    // buffer as stored, and once expanded fills it to its last byte, or
    // would need one byte more.
    std::string fits = "%windir%" + std::string(SHELL_REGISTRY_SIZE - 1 - dir.size(), 'e');
    machine::SetString(HKEY_LOCAL_MACHINE, key, "fits", fits, REG_EXPAND_SZ);
    machine::SetString(HKEY_LOCAL_MACHINE, key, "too long", fits + "e", REG_EXPAND_SZ);
    // Plain strings are never expanded.
    machine::SetString(HKEY_LOCAL_MACHINE, key, "plain", "%SystemRoot%\\x", REG_SZ);

    auto read = [&](const char* valueName) -> std::string {
        const char* text = ReadRegistryString(HKEY_LOCAL_MACHINE, key, valueName);
        return text != nullptr ? text : "<absent>";
    };
    CHECK_TEXT(read("root"), dir + "\\x");
    CHECK_TEXT(read("unknown"), "%SP_NO_SUCH_VARIABLE%\\x");
    CHECK_TEXT(read("fits"), dir + std::string(SHELL_REGISTRY_SIZE - 1 - dir.size(), 'e'));
    CHECK_TEXT(read("too long"), "<absent>");
    CHECK_TEXT(read("plain"), "%SystemRoot%\\x");
}

int main()
{
    machine::InstallRecorder();
    return check::RunAll("shell_documents", PLATFORM_NAME);
}
