// advapi32's registry in memory, shared by the registry calls
// (registry.cpp) and the file that the registry is (registry_file.cpp).
//
// Keys are nodes of one table, linked to their parents; nodes 0 to 3 are
// the roots HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS and
// HKEY_CURRENT_CONFIG. A node's generation grows whenever it is freed,
// and a handle remembers the generation it was opened with. Values sit in
// a second table in the order they were created, which is the order the
// file lists them in. Names compare without regard to the case of ASCII
// letters.
#pragma once

#include "hostwin/hostwin.h"

#include <cstddef>
#include <cstdint>

constexpr int REG_KEYS = 1024;
constexpr int REG_VALUES = 1024;
constexpr std::size_t REG_NAME_MAX = 256;
constexpr std::size_t REG_DATA_MAX = 4096;
constexpr int REG_ROOTS = 4;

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

extern RegKey Keys[REG_KEYS];
extern RegValue Values[REG_VALUES];
extern int ValueCount;
// How many keys the running call has made (AddChild through WalkPath), so
// that a failed save can take them back; a call sets it to 0 once its keys
// stay.
extern int MadeCount;

// Whether a is the name b of bLength characters.
bool SameName(const char* a, const char* b, std::size_t bLength);
// Compares two names as strcmp does, without regard to case.
int CompareNames(const char* a, const char* b);
bool IsStringType(DWORD type);

// The child of parent named name (length characters), or -1.
int FindChild(int parent, const char* name, std::size_t length);
bool HasChildren(int key);
// The index of key's value name (NULL: the default value), or -1.
int FindValue(int key, const char* name);
void RemoveValue(int index);
// Frees a key with its values.
void FreeKey(int key);
// Takes back the keys the running call made, newest first.
void UnmakeKeys();
// Sets key's value name; ERROR_NOT_ENOUGH_MEMORY when a table or the
// value's room is full.
LONG StoreValue(int key, const char* name, DWORD type, const BYTE* data, DWORD size);
// Walks path (backslash-separated) from key. With create, missing keys are
// made and *created tells whether the last one was. Returns the node, or
// -1 with the error in *error.
int WalkPath(int key, const char* path, bool create, bool* created, LONG* error);
