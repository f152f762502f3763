// Reading and writing registry.reg (hostwin/advapi32/registry_file.h).
#include "hostwin/advapi32/registry_file.h"
#include "base/text.h"

#include "hostwin/advapi32/registry_tree.h"
#include "hostwin/core/machine.h"
#include "hostwin/core/syscalls.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr char REG_FILE[] = "registry.reg";
constexpr char REG_FILE_NEW[] = "registry.reg.new";

struct FileStamp {
    bool valid;
    dev_t device;
    ino_t inode;
    off_t size;
    long long changedSeconds;
    long changedNanoseconds;
};

constexpr const char* ROOT_NAMES[REG_ROOTS] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                               "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

FileStamp Loaded = {false, 0, 0, 0, 0, 0};
char LoadedSandbox[PATH_MAX];
char RegistryPath[PATH_MAX];
char RegistryNewPath[PATH_MAX];

// Reading the file: a chunk of it and the logical line being assembled
// (a hex value continues over lines that end in a backslash).
char ReadChunk[8192];
char LineText[REG_DATA_MAX * 4 + REG_NAME_MAX * 2 + 64];
BYTE ParsedData[REG_DATA_MAX];
char ParsedName[REG_NAME_MAX];
char ProblemText[160];

// Writing the file; a key or value being deleted is left out, so that it
// goes from memory only once the file is without it.
int SkipKey = -1;
int SkipValue = -1;
char WriteBuffer[8192];
std::size_t WriteUsed = 0;
int WriteFd = -1;
bool WriteFailed = false;

bool SandboxPath(const char* name, char* out)
{
    const char* sandbox = SandboxFolder();
    if (sandbox == nullptr)
        return false;
    std::size_t a = std::strlen(sandbox);
    std::size_t b = std::strlen(name);
    if (a + 1 + b >= PATH_MAX)
        return false;
    std::memcpy(out, sandbox, a);
    out[a] = '/';
    std::memcpy(out + a + 1, name, b + 1);
    return true;
}

FileStamp StampOf(const char* path)
{
    struct stat info;
    if (HostSys.stat(path, &info) != 0)
        return FileStamp{false, 0, 0, 0, 0, 0};
    return FileStamp{true,          info.st_dev,         info.st_ino,
                     info.st_size,  info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

bool SameStamp(const FileStamp& a, const FileStamp& b)
{
    return a.valid == b.valid && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.changedSeconds == b.changedSeconds && a.changedNanoseconds == b.changedNanoseconds;
}

void Problem(const char* what, long line)
{
    std::size_t used = 0;
    auto put = [&](const char* text) {
        std::size_t n = std::strlen(text);
        if (used + n >= sizeof ProblemText)
            n = sizeof ProblemText - 1 - used;
        std::memcpy(ProblemText + used, text, n);
        used += n;
    };
    put("registry: registry.reg line ");
    char digits[24];
    int count = 0;
    unsigned long value = static_cast<unsigned long>(line);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char number[24];
    for (int i = 0; i < count; ++i)
        number[i] = digits[count - 1 - i];
    number[count] = '\0';
    put(number);
    put(": ");
    put(what);
    ProblemText[used] = '\0';
    RecordEvent(ProblemText);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at *p (after the opening quote) into out, up to the
// closing quote; \\ and \" stand for \ and ". Returns the length, or -1.
long ReadQuoted(const char** p, char* out, std::size_t capacity)
{
    std::size_t used = 0;
    const char* s = *p;
    while (*s != '"') {
        if (*s == '\0')
            return -1;
        char c = *s++;
        if (c == '\\') {
            if (*s == '\0')
                return -1;
            c = *s++;
        }
        if (used + 1 >= capacity)
            return -1;
        out[used++] = c;
    }
    out[used] = '\0';
    *p = s + 1;
    return static_cast<long>(used);
}

int CurrentFileKey = -1;

// One logical line of the file.
void ParseLine(char* text, long lineNumber)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '\0' || *text == ';')
        return;
    if (*text == '[') {
        CurrentFileKey = -1;
        char* close = std::strrchr(text, ']');
        if (close == nullptr || text[1] == '-') {
            Problem(close == nullptr ? "a key without ]" : "key deletions are not read", lineNumber);
            return;
        }
        *close = '\0';
        const char* path = text + 1;
        const char* slash = std::strchr(path, '\\');
        std::size_t rootLength = slash != nullptr ? static_cast<std::size_t>(slash - path) : std::strlen(path);
        const char* rest = slash != nullptr ? slash + 1 : "";
        int root = -1;
        for (int i = 0; i < REG_ROOTS; ++i) {
            if (SameName(ROOT_NAMES[i], path, rootLength))
                root = i;
        }
        LONG error = ERROR_SUCCESS;
        if (root < 0 && SameName("HKEY_CLASSES_ROOT", path, rootLength))
            root = WalkPath(0, "SOFTWARE\\Classes", true, nullptr, &error);
        if (root < 0) {
            Problem("an unknown root key", lineNumber);
            return;
        }
        int node = WalkPath(root, rest, true, nullptr, &error);
        // Keys read from the file stay; only a call's own keys are taken
        // back.
        MadeCount = 0;
        if (node < 0) {
            Problem("a key that cannot be made", lineNumber);
            return;
        }
        // Every key on the path is still there.
        for (int k = node; k >= 0; k = Keys[k].parent)
            Keys[k].seen = true;
        CurrentFileKey = node;
        return;
    }
    if (CurrentFileKey < 0) {
        Problem("a value outside a key", lineNumber);
        return;
    }
    const char* p = text;
    if (*p == '@') {
        ParsedName[0] = '\0';
        ++p;
    } else if (*p == '"') {
        ++p;
        if (ReadQuoted(&p, ParsedName, sizeof ParsedName) < 0) {
            Problem("a value name that does not end", lineNumber);
            return;
        }
    } else {
        Problem("a line that is neither key nor value", lineNumber);
        return;
    }
    if (*p != '=') {
        Problem("a value without =", lineNumber);
        return;
    }
    ++p;
    DWORD type = REG_SZ;
    std::size_t size = 0;
    if (*p == '"') {
        ++p;
        long length = ReadQuoted(&p, reinterpret_cast<char*>(ParsedData), sizeof ParsedData);
        if (length < 0) {
            Problem("a string that does not end or does not fit", lineNumber);
            return;
        }
        size = static_cast<std::size_t>(length) + 1;
    } else if (std::strncmp(p, "dword:", 6) == 0) {
        p += 6;
        DWORD value = 0;
        int digits = 0;
        for (; HexDigit(*p) >= 0; ++p, ++digits)
            value = value * 16 + static_cast<DWORD>(HexDigit(*p));
        if (digits == 0 || digits > 8) {
            Problem("a dword that is not 1 to 8 hex digits", lineNumber);
            return;
        }
        type = REG_DWORD;
        for (int i = 0; i < 4; ++i)
            ParsedData[i] = static_cast<BYTE>(value >> (8 * i));
        size = 4;
    } else if (std::strncmp(p, "hex", 3) == 0) {
        p += 3;
        type = REG_BINARY;
        if (*p == '(') {
            ++p;
            type = 0;
            int digits = 0;
            for (; HexDigit(*p) >= 0; ++p, ++digits)
                type = type * 16 + static_cast<DWORD>(HexDigit(*p));
            if (digits == 0 || *p != ')') {
                Problem("a hex type that is not (n)", lineNumber);
                return;
            }
            ++p;
        }
        if (*p != ':') {
            Problem("hex without :", lineNumber);
            return;
        }
        ++p;
        while (*p != '\0') {
            while (*p == ' ' || *p == '\t' || *p == ',')
                ++p;
            if (*p == '\0')
                break;
            int high = HexDigit(p[0]);
            int low = high >= 0 ? HexDigit(p[1]) : -1;
            if (low < 0 || size == sizeof ParsedData) {
                Problem("hex bytes that are not pairs of digits or do not fit", lineNumber);
                return;
            }
            ParsedData[size++] = static_cast<BYTE>(high * 16 + low);
            p += 2;
        }
    } else {
        Problem("a value of unknown form", lineNumber);
        return;
    }
    if (StoreValue(CurrentFileKey, ParsedName, type, ParsedData, static_cast<DWORD>(size)) !=
        ERROR_SUCCESS)
        Problem("a value that does not fit the registry's tables", lineNumber);
}

void ParseFile(int fd)
{
    std::size_t used = 0;
    long lineNumber = 1;
    long firstLine = 1;
    bool sawHeader = false;
    bool overlong = false;
    auto finishLine = [&]() {
        if (used > 0 && LineText[used - 1] == '\r')
            --used;
        // A backslash at the end continues the line.
        if (used > 0 && LineText[used - 1] == '\\') {
            --used;
            return;
        }
        LineText[used] = '\0';
        if (overlong) {
            Problem("a line too long to read", firstLine);
        } else if (!sawHeader) {
            if (used > 0) {
                sawHeader = true;
                if (std::strcmp(LineText, "REGEDIT4") != 0)
                    Problem("the file does not start with REGEDIT4", firstLine);
            }
        } else {
            ParseLine(LineText, firstLine);
        }
        used = 0;
        overlong = false;
        firstLine = lineNumber + 1;
    };
    for (;;) {
        ssize_t n = HostSys.read(fd, ReadChunk, sizeof ReadChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = ReadChunk[i];
            if (c == '\n') {
                finishLine();
                ++lineNumber;
                continue;
            }
            if (used + 1 >= sizeof LineText)
                overlong = true;
            else
                LineText[used++] = c;
        }
    }
    if (used > 0)
        finishLine();
}

void Flush()
{
    std::size_t done = 0;
    while (done < WriteUsed && !WriteFailed) {
        ssize_t n = HostSys.write(WriteFd, WriteBuffer + done, WriteUsed - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            WriteFailed = true;
        else
            done += static_cast<std::size_t>(n);
    }
    WriteUsed = 0;
}

void Emit(const char* text, std::size_t length)
{
    while (length > 0) {
        if (WriteUsed == sizeof WriteBuffer)
            Flush();
        std::size_t n = sizeof WriteBuffer - WriteUsed;
        if (n > length)
            n = length;
        std::memcpy(WriteBuffer + WriteUsed, text, n);
        WriteUsed += n;
        text += n;
        length -= n;
    }
}

void EmitText(const char* text)
{
    Emit(text, std::strlen(text));
}

void EmitQuoted(const char* text, std::size_t length)
{
    Emit("\"", 1);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\\' || text[i] == '"')
            Emit("\\", 1);
        Emit(text + i, 1);
    }
    Emit("\"", 1);
}

void EmitPath(int key)
{
    if (Keys[key].parent >= 0) {
        EmitPath(Keys[key].parent);
        Emit("\\", 1);
    }
    EmitText(Keys[key].name);
}

// A REG_SZ is written as a quoted string when that reads back to the same
// bytes: one terminator at the end and no other zero or line break.
bool PlainString(const RegValue& value)
{
    if (value.type != REG_SZ || value.size == 0 || value.data[value.size - 1] != 0)
        return false;
    for (DWORD i = 0; i + 1 < value.size; ++i) {
        if (value.data[i] == 0 || value.data[i] == '\r' || value.data[i] == '\n')
            return false;
    }
    return true;
}

void EmitValue(const RegValue& value)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::size_t column = 0;
    if (value.name[0] == '\0') {
        Emit("@=", 2);
        column = 2;
    } else {
        EmitQuoted(value.name, std::strlen(value.name));
        Emit("=", 1);
        column = std::strlen(value.name) + 3;
    }
    if (PlainString(value)) {
        EmitQuoted(reinterpret_cast<const char*>(value.data), value.size - 1);
    } else if (value.type == REG_DWORD && value.size == 4) {
        DWORD v = static_cast<DWORD>(value.data[0]) | static_cast<DWORD>(value.data[1]) << 8 |
                  static_cast<DWORD>(value.data[2]) << 16 | static_cast<DWORD>(value.data[3]) << 24;
        char text[15] = "dword:";
        for (int i = 0; i < 8; ++i)
            text[6 + i] = HEX[(v >> (28 - 4 * i)) & 0xF];
        text[14] = '\0';
        EmitText(text);
    } else {
        char head[16] = "hex";
        std::size_t n = 3;
        if (value.type != REG_BINARY) {
            head[n++] = '(';
            bool started = false;
            for (int shift = 28; shift >= 0; shift -= 4) {
                unsigned digit = (value.type >> shift) & 0xF;
                if (digit != 0 || started || shift == 0) {
                    head[n++] = HEX[digit];
                    started = true;
                }
            }
            head[n++] = ')';
        }
        head[n++] = ':';
        Emit(head, n);
        column += n;
        // Lines are folded before 80 columns, as the registry editor does.
        for (DWORD i = 0; i < value.size; ++i) {
            char pair[3] = {HEX[value.data[i] >> 4], HEX[value.data[i] & 0xF], ','};
            bool last = i + 1 == value.size;
            Emit(pair, last ? 2 : 3);
            column += 3;
            if (!last && column > 76) {
                Emit("\\\r\n  ", 5);
                column = 2;
            }
        }
    }
    Emit("\r\n", 2);
}

// Writes key's block and those of its sub keys, in order of their names.
void EmitTree(int key)
{
    if (key == SkipKey)
        return;
    if (Keys[key].parent >= 0) {
        Emit("[", 1);
        EmitPath(key);
        Emit("]\r\n", 3);
        for (int i = 0; i < ValueCount; ++i) {
            if (Values[i].key == key && i != SkipValue)
                EmitValue(Values[i]);
        }
        Emit("\r\n", 2);
    }
    const char* previous = nullptr;
    for (;;) {
        int next = -1;
        for (int i = REG_ROOTS; i < REG_KEYS; ++i) {
            if (!Keys[i].used || Keys[i].parent != key)
                continue;
            if (previous != nullptr && CompareNoCase(Keys[i].name, TextLength(Keys[i].name), previous, TextLength(previous)) <= 0)
                continue;
            if (next < 0 || CompareNoCase(Keys[i].name, TextLength(Keys[i].name), Keys[next].name, TextLength(Keys[next].name)) < 0)
                next = i;
        }
        if (next < 0)
            return;
        EmitTree(next);
        previous = Keys[next].name;
    }
}

}  // namespace

void SyncRegistry()
{
    const char* sandbox = SandboxFolder();
    if (sandbox == nullptr) {
        LoadedSandbox[0] = '\0';
        return;
    }
    if (!SandboxPath(REG_FILE, RegistryPath) || !SandboxPath(REG_FILE_NEW, RegistryNewPath))
        return;
    FileStamp now = StampOf(RegistryPath);
    if (std::strcmp(sandbox, LoadedSandbox) == 0 && SameStamp(now, Loaded))
        return;
    // A file that is there but cannot be opened leaves the registry as it
    // is; the next call tries again.
    int fd = now.valid ? HostSys.open(RegistryPath, O_RDONLY, 0) : -1;
    if (now.valid && fd < 0)
        return;
    std::size_t sandboxLength = std::strlen(sandbox);
    if (sandboxLength < sizeof LoadedSandbox)
        std::memcpy(LoadedSandbox, sandbox, sandboxLength + 1);
    for (int i = REG_ROOTS; i < REG_KEYS; ++i)
        Keys[i].seen = false;
    ValueCount = 0;
    CurrentFileKey = -1;
    MadeCount = 0;
    if (fd >= 0) {
        ParseFile(fd);
        HostSys.close(fd);
    }
    for (int i = REG_ROOTS; i < REG_KEYS; ++i) {
        if (Keys[i].used && !Keys[i].seen)
            FreeKey(i);
    }
    MadeCount = 0;
    Loaded = now;
}

LONG SaveRegistry(int leaveOutKey, int leaveOutValue)
{
    if (leaveOutKey >= 0)
        SkipKey = leaveOutKey;
    if (leaveOutValue >= 0)
        SkipValue = leaveOutValue;
    if (SandboxFolder() == nullptr)
        return ERROR_SUCCESS;
    WriteFd = HostSys.open(RegistryNewPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    WriteFailed = WriteFd < 0;
    WriteUsed = 0;
    if (!WriteFailed) {
        EmitText("REGEDIT4\r\n\r\n");
        for (int root = 0; root < REG_ROOTS; ++root)
            EmitTree(root);
        Flush();
        if (HostSys.close(WriteFd) != 0)
            WriteFailed = true;
        if (!WriteFailed && HostSys.rename(RegistryNewPath, RegistryPath) != 0)
            WriteFailed = true;
        if (WriteFailed)
            HostSys.unlink(RegistryNewPath);
    }
    WriteFd = -1;
    SkipKey = -1;
    SkipValue = -1;
    if (WriteFailed)
        return ERROR_CANTWRITE;
    Loaded = StampOf(RegistryPath);
    return ERROR_SUCCESS;
}
