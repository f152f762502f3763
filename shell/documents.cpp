// Opening a document with the program that Windows associates with its
// type, and the registry reader beneath it.
#include "shell/shell.h"

#include "base/in_register.h"

#include <cstring>

namespace {

// The module's buffers and the command line being built, in one record.
//   registry: every string ReadRegistryString reads;
//   expanded: the expanded copy of a REG_EXPAND_SZ value before it goes
//     back into registry;
//   commandLine: the command key name first, then the command line that
//     WinExec runs; commandLength: its length (see Put).
struct Documents {
    std::size_t commandLength;
    char commandLine[SHELL_COMMAND_SIZE];
    char registry[SHELL_REGISTRY_SIZE];
    char expanded[SHELL_REGISTRY_SIZE];
};
Documents TheDocuments;

// The record through a register (base/in_register.h).
Documents& Here()
{
    return *InRegister(&TheDocuments);
}

constexpr char WEB_EXTENSION[] = ".html";
constexpr char OPEN_COMMAND_KEY[] = "\\shell\\Open\\Command";

// The command line being built in commandLine: Put appends, and a piece
// that does not fit leaves commandLength at SHELL_COMMAND_SIZE, where no
// later piece fits either, so that a long command and document are refused
// as a whole instead of running a cut-off command.
void StartCommand(Documents& d)
{
    d.commandLength = 0;
    d.commandLine[0] = 0;
}

bool CommandOverflow(const Documents& d)
{
    return d.commandLength == SHELL_COMMAND_SIZE;
}

void Put(const char* text, std::size_t length)
{
    Documents& d = Here();
    if (d.commandLength + length + 1 > SHELL_COMMAND_SIZE) {
        d.commandLength = SHELL_COMMAND_SIZE;
        return;
    }
    std::memcpy(d.commandLine + d.commandLength, text, length);
    d.commandLength += length;
    d.commandLine[d.commandLength] = 0;
}

void Put(const char* text)
{
    Put(text, std::strlen(text));
}

}  // namespace

const char* ReadRegistryString(HKEY root, const char* subKey, const char* valueName)
{
    Documents& d = Here();
    HKEY key = nullptr;
    // Opened for reading its values alone (RegOpenKeyExA, which the
    // installer imports anyway, in place of RegOpenKeyA).
    if (RegOpenKeyExA(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return nullptr;
    DWORD type = REG_NONE;
    DWORD size = SHELL_REGISTRY_SIZE;
    LONG read = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(d.registry),
                                 &size);
    RegCloseKey(key);
    // A value too long for the buffer fails the read (ERROR_MORE_DATA) and
    // counts as absent, as does anything other than a string.
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size > SHELL_REGISTRY_SIZE)
        return nullptr;
    // A string stored without its NUL comes back without it. Terminate it
    // after its data when there is room, as Windows itself does; one that
    // fills the buffer to the last byte has no end within it and is absent.
    if (std::memchr(d.registry, 0, size) == nullptr) {
        if (size == SHELL_REGISTRY_SIZE)
            return nullptr;
        d.registry[size] = 0;
    }
    if (type == REG_EXPAND_SZ) {
        // The answer is the length the expansion needs, NUL included; more
        // than the buffer means it was not written in full.
        DWORD needed = ExpandEnvironmentStringsA(d.registry, d.expanded, SHELL_REGISTRY_SIZE);
        if (needed == 0 || needed > SHELL_REGISTRY_SIZE ||
            std::memchr(d.expanded, 0, SHELL_REGISTRY_SIZE) == nullptr)
            return nullptr;
        std::strcpy(d.registry, d.expanded);
    }
    return d.registry;
}

namespace {

// The open command of document, read from the registry into the registry
// string buffer (expanded when it is REG_EXPAND_SZ), or null when document
// has no extension, its extension no class, or its class no command.
const char* LookUpOpenCommand(const char* document)
{
    const char* extension = WEB_EXTENSION;
    if (std::strstr(document, "://") == nullptr) {
        // The last dot, even when it lies in a directory name: C:\my.dir\readme
        // is looked up as ".dir\readme" and finds nothing.
        extension = std::strrchr(document, '.');
        if (extension == nullptr)
            return nullptr;
    }
    const char* className = ReadRegistryString(HKEY_CLASSES_ROOT, extension, nullptr);
    if (className == nullptr)
        return nullptr;

    // The key name goes to the command line because the next read overwrites the
    // class name in the registry buffer.
    Documents& d = Here();
    StartCommand(d);
    Put(className);
    Put(OPEN_COMMAND_KEY);
    if (CommandOverflow(d))
        return nullptr;
    return ReadRegistryString(HKEY_CLASSES_ROOT, d.commandLine, nullptr);
}

}  // namespace

// The command line is assembled piece by piece rather than by using the
// command as a format: a registered command may hold any percent sequence
// (%2, %%, %s), and only the first "%1" stands for the document.
int OpenDocument(const char* document)
{
    const char* command = LookUpOpenCommand(document);
    if (command == nullptr)
        return 0;

    // The registry buffer is this module's own: the first "%*" becomes two
    // spaces in place.
    Documents& d = Here();
    char* allArguments = std::strstr(d.registry, "%*");
    if (allArguments != nullptr) {
        allArguments[0] = ' ';
        allArguments[1] = ' ';
    }

    StartCommand(d);
    const char* placeholder = std::strstr(command, "%1");
    if (placeholder == nullptr) {
        Put(command);
        Put(" ", 1);
        Put(document);
    } else {
        // The document is never empty here: an empty one has no dot and
        // ended the lookup before the registry was read.
        Put(command, static_cast<std::size_t>(placeholder - command));
        Put(document);
        Put(placeholder + 2);
    }
    if (CommandOverflow(d))
        return 0;
    return WinExec(d.commandLine, SW_SHOWNORMAL) >= 32 ? 1 : 0;
}

int QueryOpenCommand(const char* document, char* out)
{
    const char* command = LookUpOpenCommand(document);
    if (command == nullptr)
        return 0;
    if (out != nullptr)
        std::memcpy(out, command, std::strlen(command) + 1);
    return 1;
}
