#include "platform/tool_stdio.h"
#include "platform/win32.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <system_error>

namespace {

void (*Cleanup)() = nullptr;

void OnInterrupt(int signal)
{
    if (Cleanup != nullptr)
        Cleanup();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void UseBinaryStdio()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool StdoutIsTerminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

bool StderrIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

void CatchInterrupts(void (*cleanup)())
{
    // Windows has no hang-up signal, and a write to a closed pipe fails
    // with an error rather than a signal.
    Cleanup = cleanup;
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGBREAK, OnInterrupt);
}

void RemoveFileNow(const char* path)
{
    DeleteFileA(path);
}

std::string SystemErrorText(unsigned long code)
{
    std::string text = std::system_category().message(static_cast<int>(code));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

unsigned long CurrentProcessId()
{
    return GetCurrentProcessId();
}

bool MayWriteFile(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY);
}

void KeepOwner(const std::string&, const std::string&)
{
    // A new file on Windows takes its folder's permissions; nothing to keep.
}

namespace {

// One argument as the C runtime of the started program splits its command
// line back: quoted when it holds a space, a tab or a quote or is empty,
// a quote escaped with a backslash, and backslashes doubled only where
// they come before a quote.
std::string QuoteArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

}  // namespace

std::string FindProgram(const std::string& name)
{
    char found[MAX_PATH];
    DWORD length = SearchPathA(nullptr, name.c_str(), ".exe", sizeof found, found, nullptr);
    if (length == 0 || length >= sizeof found)
        return {};
    return found;
}

int RunProgram(const std::string& path, const std::vector<std::string>& argv,
               const std::string& outputPath)
{
    std::string commandLine;
    for (const std::string& a : argv)
        commandLine += (commandLine.empty() ? "" : " ") + QuoteArgument(a);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE)
        return -1;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    BOOL started = CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process);
    CloseHandle(output);
    if (!started)
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // A status that is no small number (a crash's exception code) is a
    // failure all the same.
    return status <= 255 ? static_cast<int>(status) : 1;
}
