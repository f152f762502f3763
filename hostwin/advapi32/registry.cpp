// advapi32 registry calls over a registry kept in fixed tables
// (hostwin/advapi32/registry_tree.h) and saved, after every change, as
// the REGEDIT4 text file <sandbox>/registry.reg
// (hostwin/advapi32/registry_file.h). A key handle is a slot of the
// handle table (hostwin/core/handles.h) naming a node and the generation
// it was opened with. HKEY_CLASSES_ROOT is
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
#include "hostwin/advapi32/registry_file.h"
#include "hostwin/advapi32/registry_tree.h"
#include "hostwin/core/faults.h"
#include "hostwin/core/handles.h"
#include "hostwin/hostwin.h"

#include <cstring>

namespace {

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
        error = SaveRegistry(-1, -1);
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
        error = SaveRegistry(-1, -1);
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
    error = SaveRegistry(node, -1);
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
    error = SaveRegistry(-1, index);
    if (error == ERROR_SUCCESS)
        RemoveValue(index);
    return error;
}

