// advapi32 registry calls over a registry kept in fixed tables and saved,
// after every change, as the REGEDIT4 text file <sandbox>/registry.reg.
//
// The file is the registry: before each call the file's identity (folder,
// inode, size, time of change) is compared with the one this process last
// read or wrote, and a changed file is read again. Reading merges: a key
// that is still in the file keeps its node, so open handles stay valid; a
// key that is gone is deleted, and handles to it report ERROR_KEY_DELETED.
// A change that cannot be saved is not made (or is taken back): memory
// never holds what the file does not.
//
// Keys are nodes of one table, linked to their parents; a node's
// generation grows whenever it is freed, and a handle remembers the
// generation it was opened with. Values sit in a second table in the
// order they were created, which is the order the file lists them in.
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
#include "hostwin/core/faults.h"
#include "hostwin/core/handles.h"
#include "hostwin/hostwin.h"
#include "hostwin/core/machine.h"
#include "hostwin/core/syscalls.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr int REG_KEYS = 1024;
constexpr int REG_VALUES = 1024;
constexpr std::size_t REG_NAME_MAX = 256;
constexpr std::size_t REG_DATA_MAX = 4096;
constexpr int REG_ROOTS = 4;
constexpr char REG_FILE[] = "registry.reg";
constexpr char REG_FILE_NEW[] = "registry.reg.new";

struct RegKey {
    bool used;
    bool seen;
    int parent;
    std::uint32_t generation;
    char name[REG_NAME_MAX];
};

struct RegValue {
    int key;
    DWORD type;
    DWORD size;
    char name[REG_NAME_MAX];
    BYTE data[REG_DATA_MAX];
};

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

RegKey Keys[REG_KEYS] = {
    {true, true, -1, 0, "HKEY_LOCAL_MACHINE"},
    {true, true, -1, 0, "HKEY_CURRENT_USER"},
    {true, true, -1, 0, "HKEY_USERS"},
    {true, true, -1, 0, "HKEY_CURRENT_CONFIG"},
};
RegValue Values[REG_VALUES];
int ValueCount = 0;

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

char Fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameNoCase(const char* a, const char* b, std::size_t bLength)
{
    for (std::size_t i = 0; i < bLength; ++i) {
        if (a[i] == '\0' || Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return a[bLength] == '\0';
}

int CompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        int x = static_cast<unsigned char>(Fold(*a));
        int y = static_cast<unsigned char>(Fold(*b));
        if (x != y || x == 0)
            return x - y;
    }
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// ---- keys and values ------------------------------------------------------

int FindChild(int parent, const char* name, std::size_t length)
{
    for (int i = REG_ROOTS; i < REG_KEYS; ++i) {
        if (Keys[i].used && Keys[i].parent == parent && SameNoCase(Keys[i].name, name, length))
            return i;
    }
    return -1;
}

bool HasChildren(int key)
{
    for (int i = REG_ROOTS; i < REG_KEYS; ++i) {
        if (Keys[i].used && Keys[i].parent == key)
            return true;
    }
    return false;
}

// The keys made by the running call, so that a failed save can take them
// back.
int MadeKeys[64];
int MadeCount = 0;

int AddChild(int parent, const char* name, std::size_t length)
{
    if (MadeCount == static_cast<int>(sizeof MadeKeys / sizeof MadeKeys[0]))
        return -1;
    for (int i = REG_ROOTS; i < REG_KEYS; ++i) {
        if (!Keys[i].used) {
            MadeKeys[MadeCount++] = i;
            Keys[i].used = true;
            Keys[i].seen = true;
            Keys[i].parent = parent;
            std::memcpy(Keys[i].name, name, length);
            Keys[i].name[length] = '\0';
            return i;
        }
    }
    return -1;
}

int FindValue(int key, const char* name)
{
    if (name == nullptr)
        name = "";
    for (int i = 0; i < ValueCount; ++i) {
        if (Values[i].key == key && SameNoCase(Values[i].name, name, std::strlen(name)))
            return i;
    }
    return -1;
}

void RemoveValue(int index)
{
    std::memmove(&Values[index], &Values[index + 1],
                 sizeof(RegValue) * static_cast<std::size_t>(ValueCount - index - 1));
    --ValueCount;
}

void RemoveValuesOf(int key)
{
    for (int i = ValueCount - 1; i >= 0; --i) {
        if (Values[i].key == key)
            RemoveValue(i);
    }
}

void FreeKey(int key)
{
    RemoveValuesOf(key);
    Keys[key].used = false;
    ++Keys[key].generation;
}

// Takes back the keys the running call made, newest first.
void UnmakeKeys()
{
    while (MadeCount > 0)
        FreeKey(MadeKeys[--MadeCount]);
}

LONG StoreValue(int key, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    if (name == nullptr)
        name = "";
    std::size_t nameLength = std::strlen(name);
    if (nameLength >= REG_NAME_MAX || size > REG_DATA_MAX)
        return ERROR_NOT_ENOUGH_MEMORY;
    int index = FindValue(key, name);
    if (index < 0) {
        if (ValueCount == REG_VALUES)
            return ERROR_NOT_ENOUGH_MEMORY;
        index = ValueCount++;
        Values[index].key = key;
        std::memcpy(Values[index].name, name, nameLength + 1);
    }
    Values[index].type = type;
    Values[index].size = size;
    if (size > 0)
        std::memcpy(Values[index].data, data, size);
    return ERROR_SUCCESS;
}

// Walks path (backslash-separated) from key. With create, missing keys are
// made and *created tells whether the last one was. Returns the node, or
// -1 with the error in *error.
int WalkPath(int key, const char* path, bool create, bool* created, LONG* error)
{
    if (created != nullptr)
        *created = false;
    if (path == nullptr)
        return key;
    if (path[0] == '\\') {
        *error = ERROR_BAD_PATHNAME;
        return -1;
    }
    const char* p = path;
    while (*p != '\0') {
        const char* end = p;
        while (*end != '\0' && *end != '\\')
            ++end;
        std::size_t length = static_cast<std::size_t>(end - p);
        if (length >= REG_NAME_MAX) {
            *error = ERROR_INVALID_PARAMETER;
            return -1;
        }
        if (length > 0) {
            int child = FindChild(key, p, length);
            if (child < 0 && create) {
                child = AddChild(key, p, length);
                if (child < 0) {
                    *error = ERROR_NOT_ENOUGH_MEMORY;
                    return -1;
                }
                if (created != nullptr)
                    *created = true;
            } else if (child >= 0 && created != nullptr) {
                *created = false;
            }
            if (child < 0) {
                *error = ERROR_FILE_NOT_FOUND;
                return -1;
            }
            key = child;
        }
        p = *end == '\\' ? end + 1 : end;
    }
    return key;
}

// ---- handles --------------------------------------------------------------

bool IsClassesRoot(HKEY key)
{
    return key == HKEY_CLASSES_ROOT;
}

int PredefinedNode(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE || IsClassesRoot(key))
        return 0;
    if (key == HKEY_CURRENT_USER)
        return 1;
    if (key == HKEY_USERS)
        return 2;
    if (key == HKEY_CURRENT_CONFIG)
        return 3;
    return -1;
}

// The node that handle key names, or -1 with the error. Predefined keys
// give full access; HKEY_CLASSES_ROOT's node is made when create is set
// (and *created then tells whether it was).
int NodeOf(HKEY key, bool create, bool* created, REGSAM* access, LONG* error)
{
    *access = KEY_ALL_ACCESS;
    if (created != nullptr)
        *created = false;
    int node = PredefinedNode(key);
    if (node >= 0) {
        if (!IsClassesRoot(key))
            return node;
        return WalkPath(0, "SOFTWARE\\Classes", create, created, error);
    }
    HandleSlot* slot = LookupHandle(reinterpret_cast<HANDLE>(key), HandleKind::Key);
    if (slot == nullptr) {
        *error = ERROR_INVALID_HANDLE;
        return -1;
    }
    *access = slot->access;
    if (!Keys[slot->item].used || Keys[slot->item].generation != slot->generation) {
        *error = ERROR_KEY_DELETED;
        return -1;
    }
    return slot->item;
}

LONG OpenHandle(int node, REGSAM access, PHKEY result)
{
    HANDLE handle = nullptr;
    HandleSlot* slot = AllocateHandle(HandleKind::Key, &handle);
    if (slot == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    slot->item = node;
    slot->generation = Keys[node].generation;
    slot->access = (access & MAXIMUM_ALLOWED) ? KEY_ALL_ACCESS : access;
    *result = reinterpret_cast<HKEY>(handle);
    return ERROR_SUCCESS;
}

// ---- the file ------------------------------------------------------------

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
    c = Fold(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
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
            if (SameNoCase(ROOT_NAMES[i], path, rootLength))
                root = i;
        }
        LONG error = ERROR_SUCCESS;
        if (root < 0 && SameNoCase("HKEY_CLASSES_ROOT", path, rootLength))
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

// Reads the file again when it is not the one this process knows.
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
            if (previous != nullptr && CompareNoCase(Keys[i].name, previous) <= 0)
                continue;
            if (next < 0 || CompareNoCase(Keys[i].name, Keys[next].name) < 0)
                next = i;
        }
        if (next < 0)
            return;
        EmitTree(next);
        previous = Keys[next].name;
    }
}

// Saves the registry (without SkipKey and SkipValue). Returns
// ERROR_SUCCESS, or ERROR_CANTWRITE when the file could not be written; it
// then keeps its old content and the caller takes its change back.
LONG SaveRegistry()
{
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

// The value a RegSetValueExA replaces, to put back when the save fails.
RegValue ReplacedValue;

}  // namespace

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access,
                            LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    DWORD planned = 0;
    if (PlannedFailure("RegCreateKeyExA", &planned))
        return static_cast<LONG>(planned);
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    SyncRegistry();
    MadeCount = 0;
    LONG error = ERROR_SUCCESS;
    REGSAM parentAccess = 0;
    bool madeRoot = false;
    int parent = NodeOf(key, true, &madeRoot, &parentAccess, &error);
    if (parent < 0) {
        UnmakeKeys();
        return error;
    }
    bool created = false;
    int node = WalkPath(parent, subKey, true, &created, &error);
    if (node < 0) {
        UnmakeKeys();
        return error;
    }
    if (MadeCount > 0) {
        error = SaveRegistry();
        if (error != ERROR_SUCCESS) {
            UnmakeKeys();
            return error;
        }
        MadeCount = 0;
    }
    error = OpenHandle(node, access, result);
    if (error == ERROR_SUCCESS && disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return error;
}

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    SyncRegistry();
    LONG error = ERROR_SUCCESS;
    REGSAM parentAccess = 0;
    int parent = NodeOf(key, false, nullptr, &parentAccess, &error);
    if (parent < 0)
        return error;
    int node = WalkPath(parent, subKey, false, nullptr, &error);
    if (node < 0)
        return error;
    return OpenHandle(node, access, result);
}

LONG WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (subKey == nullptr || subKey[0] == '\0') {
        SyncRegistry();
        LONG error = ERROR_SUCCESS;
        REGSAM access = 0;
        if (PredefinedNode(key) < 0 && NodeOf(key, false, nullptr, &access, &error) < 0) {
            *result = nullptr;
            return error;
        }
        *result = key;
        return ERROR_SUCCESS;
    }
    return RegOpenKeyExA(key, subKey, 0, MAXIMUM_ALLOWED, result);
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                             LPDWORD size)
{
    if (data != nullptr && size == nullptr)
        return ERROR_INVALID_PARAMETER;
    SyncRegistry();
    LONG error = ERROR_SUCCESS;
    REGSAM access = 0;
    int node = NodeOf(key, false, nullptr, &access, &error);
    if (node < 0)
        return error;
    if (!(access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    int index = FindValue(node, valueName);
    if (index < 0)
        return ERROR_FILE_NOT_FOUND;
    const RegValue& value = Values[index];
    if (type != nullptr)
        *type = value.type;
    if (size == nullptr)
        return ERROR_SUCCESS;
    DWORD room = *size;
    *size = value.size;
    if (data == nullptr)
        return ERROR_SUCCESS;
    if (value.size > room)
        return ERROR_MORE_DATA;
    if (value.size > 0)
        std::memcpy(data, value.data, value.size);
    // A string stored without its terminator gets one when there is room;
    // the size reported stays the stored one.
    if (IsStringType(value.type) && value.size < room &&
        (value.size == 0 || value.data[value.size - 1] != 0))
        data[value.size] = 0;
    return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data,
                           DWORD size)
{
    DWORD planned = 0;
    if (PlannedFailure("RegSetValueExA", &planned))
        return static_cast<LONG>(planned);
    if (data == nullptr && size != 0)
        return ERROR_INVALID_PARAMETER;
    SyncRegistry();
    MadeCount = 0;
    LONG error = ERROR_SUCCESS;
    REGSAM access = 0;
    int node = NodeOf(key, true, nullptr, &access, &error);
    if (node < 0) {
        UnmakeKeys();
        return error;
    }
    if (!(access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // Windows reads one byte past a string that the size leaves without its
    // terminator: when that byte is the terminator, it is stored too.
    if (IsStringType(type) && size > 0 && data[size - 1] != 0 && data[size] == 0)
        ++size;
    int replaced = FindValue(node, valueName);
    if (replaced >= 0)
        ReplacedValue = Values[replaced];
    error = StoreValue(node, valueName, type, data, size);
    if (error == ERROR_SUCCESS)
        error = SaveRegistry();
    if (error != ERROR_SUCCESS) {
        if (replaced >= 0)
            Values[replaced] = ReplacedValue;
        else if (FindValue(node, valueName) >= 0)
            RemoveValue(FindValue(node, valueName));
        UnmakeKeys();
        return error;
    }
    MadeCount = 0;
    return ERROR_SUCCESS;
}

LONG WINAPI RegCloseKey(HKEY key)
{
    if (PredefinedNode(key) >= 0)
        return ERROR_SUCCESS;
    HandleSlot* slot = LookupHandle(reinterpret_cast<HANDLE>(key), HandleKind::Key);
    if (slot == nullptr)
        return ERROR_INVALID_HANDLE;
    FreeHandle(slot);
    return ERROR_SUCCESS;
}

LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    if (subKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    SyncRegistry();
    LONG error = ERROR_SUCCESS;
    REGSAM access = 0;
    int parent = NodeOf(key, false, nullptr, &access, &error);
    if (parent < 0)
        return error;
    int node = WalkPath(parent, subKey, false, nullptr, &error);
    if (node < 0)
        return error;
    if (node < REG_ROOTS || HasChildren(node))
        return ERROR_ACCESS_DENIED;
    SkipKey = node;
    error = SaveRegistry();
    if (error == ERROR_SUCCESS)
        FreeKey(node);
    return error;
}

LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    SyncRegistry();
    LONG error = ERROR_SUCCESS;
    REGSAM access = 0;
    int node = NodeOf(key, false, nullptr, &access, &error);
    if (node < 0)
        return error;
    if (!(access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    int index = FindValue(node, valueName);
    if (index < 0)
        return ERROR_FILE_NOT_FOUND;
    SkipValue = index;
    error = SaveRegistry();
    if (error == ERROR_SUCCESS)
        RemoveValue(index);
    return error;
}
