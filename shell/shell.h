// Windows integration: paths in the Windows directory, the uninstall entry,
// opening a document through its association, delayed deletion.
//
// This is a stand-in with the operations' final names and signatures until
// the shell module proper replaces it; it keeps the installer building.
#pragma once

#include "platform/win32.h"

// The path buffer: both path operations return it, and each call
// overwrites it. A caller may append within its 260 characters.
char* WindowsPath(const char* name);
char* ShortWindowsPath(const char* name);
// 1-based position of pattern in text, ASCII letters folded; 0 when absent.
int FindNoCase(const char* text, const char* pattern);
int WriteMachineString(const char* key, const char* valueName, const char* text);
int RegisterUninstall();
int OpenDocument(const char* document);
int QueryOpenCommand(const char* document, char* out);
char* ReadRegistryString(HKEY root, const char* subKey, const char* valueName);
int DeleteAtReboot(const char* existing, const char* newName);
