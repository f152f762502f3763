#include "platform/tool_stdio.h"
#include "platform/win32.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <system_error>

namespace {

void (*Cleanup)() = nullptr;
volatile std::sig_atomic_t Holding = 0;
volatile std::sig_atomic_t Held = 0;

void OnInterrupt(int signal)
{
    if (Holding != 0) {
        if (Held == 0)
            Held = signal;
        std::signal(signal, OnInterrupt);
        return;
    }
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

void HoldInterrupts(bool hold)
{
    Holding = hold ? 1 : 0;
}

int HeldInterrupt()
{
    return Held;
}

void EndAsInterrupted(int signal)
{
    Holding = 0;
    OnInterrupt(signal);
    std::_Exit(128 + signal);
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
