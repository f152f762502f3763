// Starting programs and file locks on Windows: CreateProcessA and
// LockFileEx.
#include "platform/process.h"

#include "base/text.h"
#include "platform/win32.h"

#include <cstring>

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

namespace {

// A file handle that the started program inherits: the null device for
// an empty path.
HANDLE InheritedOutput(const std::string& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.empty() ? "NUL" : path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// This process's environment block with the changes applied, as
// CreateProcessA takes it: NAME=value texts, each ended by a NUL, and one
// more NUL at the end.
std::vector<char> ChangedEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> entries;
    char* block = GetEnvironmentStringsA();
    for (const char* e = block; e != nullptr && *e != '\0'; e += std::strlen(e) + 1)
        entries.emplace_back(e);
    FreeEnvironmentStringsA(block);
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('=')) + "=";
        // Names of the environment are compared without regard to case.
        std::erase_if(entries, [&](const std::string& entry) {
            return entry.size() >= name.size() &&
                   CompareNoCase(entry.data(), name.size(), name.data(), name.size()) == 0;
        });
        if (change.find('=') != std::string::npos)
            entries.push_back(change);
    }
    std::vector<char> environment;
    for (const std::string& entry : entries)
        environment.insert(environment.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    environment.push_back('\0');
    return environment;
}

}  // namespace

int RunProgramWith(const ProgramStart& start)
{
    std::string commandLine;
    for (const std::string& a : start.argv)
        commandLine += (commandLine.empty() ? "" : " ") + QuoteArgument(a);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE output = InheritedOutput(start.outputPath);
    bool oneFile = !start.errorPath.empty() && start.errorPath == start.outputPath;
    HANDLE error = oneFile ? output : InheritedOutput(start.errorPath);
    auto closeAll = [&]() {
        for (HANDLE h : {input, output, oneFile ? INVALID_HANDLE_VALUE : error}) {
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        }
    };
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || error == INVALID_HANDLE_VALUE) {
        closeAll();
        return PROGRAM_NOT_STARTED;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    std::vector<char> environment = ChangedEnvironment(start.environment);
    BOOL started = CreateProcessA(start.path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                                  start.folder.empty() ? nullptr : start.folder.c_str(), &startup, &process);
    closeAll();
    if (!started)
        return PROGRAM_NOT_STARTED;
    DWORD limit = start.timeLimitSeconds == 0 ? INFINITE : static_cast<DWORD>(start.timeLimitSeconds) * 1000;
    bool ended = WaitForSingleObject(process.hProcess, limit) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!ended)
        return PROGRAM_TIMED_OUT;
    return status <= 255 ? static_cast<int>(status) : 1;
}

void EndRunningProgramNow()
{
    // The Windows tool runs no program that an interrupt must end at once:
    // try, which holds interrupts, runs on Linux alone.
}

bool WithFileLock(const std::string& path, const std::function<void()>& work)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        return false;
    }
    // Closing the handle releases the lock.
    struct Release {
        HANDLE file;
        ~Release() { CloseHandle(file); }
    } release{file};
    work();
    return true;
}
