// advapi32's registry in memory (hostwin/advapi32/registry_tree.h).
#include "hostwin/advapi32/registry_tree.h"
#include "base/text.h"

#include <cstring>

// Nodes 0 to 3 are the roots, with parent -1. AddChild, FindChild and HasChildren start at
// REG_ROOTS, so a root is never reused, found as a child or counted as one.
RegKey Keys[REG_KEYS] = {
    {true, true, -1, 0, "HKEY_LOCAL_MACHINE"},
    {true, true, -1, 0, "HKEY_CURRENT_USER"},
    {true, true, -1, 0, "HKEY_USERS"},
    {true, true, -1, 0, "HKEY_CURRENT_CONFIG"},
};
// Only Values[0] to Values[ValueCount - 1] are live, in creation order.
RegValue Values[REG_VALUES];
int ValueCount = 0;
int MadeCount = 0;

namespace {

// The keys made by the running call, newest last.
int MadeKeys[64];

// Takes the lowest free node above the roots and records it in MadeKeys so UnmakeKeys can free it.
// Returns -1 when 64 keys were already made by the running call or the table is full. The caller
// keeps length below REG_NAME_MAX, as WalkPath does.
int AddChild(int parent, const char* name, std::size_t length)
{
    // The cap is checked before a node is taken, so every node taken is also recorded.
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

void RemoveValuesOf(int key)
{
    // Walks backwards because RemoveValue shifts later entries down. Walking forwards would skip
    // the entry that moves into slot i.
    for (int i = ValueCount - 1; i >= 0; --i) {
        if (Values[i].key == key)
            RemoveValue(i);
    }
}

}  // namespace

bool SameName(const char* a, const char* b, std::size_t bLength)
{
    return CompareNoCase(a, TextLength(a), b, bLength) == 0;
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}
int FindChild(int parent, const char* name, std::size_t length)
{
    for (int i = REG_ROOTS; i < REG_KEYS; ++i) {
        if (Keys[i].used && Keys[i].parent == parent && SameName(Keys[i].name, name, length))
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

int FindValue(int key, const char* name)
{
    if (name == nullptr)
        name = "";
    for (int i = 0; i < ValueCount; ++i) {
        if (Values[i].key == key && SameName(Values[i].name, name, std::strlen(name)))
            return i;
    }
    return -1;
}

void RemoveValue(int index)
{
    // Closes the gap and keeps creation order. With ValueCount 5 and index 1, entries 2 to 4
    // (three records) move to slots 1 to 3. Indexes held by a caller past index shift down by one.
    std::memmove(&Values[index], &Values[index + 1],
                 sizeof(RegValue) * static_cast<std::size_t>(ValueCount - index - 1));
    --ValueCount;
}

void FreeKey(int key)
{
    RemoveValuesOf(key);
    Keys[key].used = false;
    // A handle opened with the old generation no longer matches this node.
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
    // The name and its terminator must fit the 256-byte field, so a 256-character name is refused.
    if (nameLength >= REG_NAME_MAX || size > REG_DATA_MAX)
        return ERROR_NOT_ENOUGH_MEMORY;
    int index = FindValue(key, name);
    if (index < 0) {
        if (ValueCount == REG_VALUES)
            return ERROR_NOT_ENOUGH_MEMORY;
        // A new value is appended, so the file lists it last.
        index = ValueCount++;
        Values[index].key = key;
        std::memcpy(Values[index].name, name, nameLength + 1);
    }
    Values[index].type = type;
    Values[index].size = size;
    // With size 0 the old data bytes stay but are no longer counted.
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
        // Empty components are skipped, so "A\\B" and "A\" walk like "A\B" and "A".
        if (length > 0) {
            int child = FindChild(key, p, length);
            if (child < 0 && create) {
                // When a later step fails, keys made by earlier steps stay in MadeKeys for
                // UnmakeKeys.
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
