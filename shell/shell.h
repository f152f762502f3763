// The shell module: where the installer's files live in the Windows
// directory and their short (8.3) forms, the uninstall entry in the
// registry, opening a document with the program that its file type is
// associated with, and renaming or deleting a file at the next start of
// Windows.
//
// Results are 1 for success and 0 for failure unless said otherwise. Every
// procedure works over the ANSI forms of the Win32 calls, on NUL-terminated
// 8-bit strings in the ANSI code page; case-insensitive comparisons fold only
// the ASCII letters A to Z.
//
// Buffers. All state is fixed module storage; nothing is allocated. Two
// buffers are handed out to callers:
//   - the path buffer (SHELL_PATH_SIZE characters), returned by WindowsPath
//     and ShortWindowsPath and overwritten by every call of either;
//   - the registry string buffer (SHELL_REGISTRY_SIZE bytes), returned by
//     ReadRegistryString and overwritten by every read, including the two
//     reads inside OpenDocument and QueryOpenCommand.
// A caller uses such a result at once or copies it. Nothing is ever written
// past a buffer: a path or text that does not fit makes the operation fail
// as a whole (an empty path, no registry value, a result of 0); it is never
// cut off into a text that names something else.
//
// Single-threaded and not re-entrant.
#pragma once

#include "platform/win32.h"

#include <cstddef>

// Sizes of the module's buffers, terminating NUL included.
constexpr std::size_t SHELL_PATH_SIZE = 260;      // the path buffer
constexpr std::size_t SHELL_TEXT_SIZE = 128;      // uninstall key name and value texts
constexpr std::size_t SHELL_REGISTRY_SIZE = 256;  // registry strings, also once expanded
constexpr std::size_t SHELL_COMMAND_SIZE = 384;   // the command line that OpenDocument runs

// The name under which Windows keeps the active screensaver: the value of
// the user's desktop settings and the key of system.ini's [boot] section.
// One copy in the program for both.
inline constexpr char SCREENSAVER_NAME[] = "SCRNSAVE.EXE";

// ---- install paths ------------------------------------------------------

// The full path of the file name in the Windows directory: the directory
// that GetWindowsDirectoryA reports (asked anew on every call), a backslash
// unless it already ends in one, then name. When Windows reports no
// directory, "c:\win95" stands in for it. Returns the path buffer. When the
// directory or the whole path does not fit the buffer, the buffer holds the
// empty string, which no file call accepts. A caller may append to the
// result within SHELL_PATH_SIZE characters (NUL included).
char* WindowsPath(const char* name);

// WindowsPath into out (SHELL_PATH_SIZE bytes) instead of the path buffer;
// without "c:\win95" standing in for a directory that Windows does not
// report when standIn is false. Returns 1, or 0 with out empty when there
// is no directory or the path does not fit.
int WindowsPathInto(char* out, const char* name, bool standIn);

// Like WindowsPath, but a long name (one that is not up to 8 name
// characters, optionally followed by one separator and up to 3 name
// characters) is replaced by the short alias of the existing file, as
// FindFirstFileA reports it in cAlternateFileName. Name characters are A-Z,
// a-z, 0-9 and the underscore; separators are the other bytes from 0x2E to
// 0x7F (the dot, the slash, the tilde, ...). The long form is the result
// when the name is short already, when the file does not exist, or when it
// has no alias. Returns the path buffer (empty as for WindowsPath when the
// path does not fit).
char* ShortWindowsPath(const char* name);

// The 1-based position in text of the first occurrence of pattern, with
// the ASCII letters compared without regard to case and every other byte
// exact; 0 when there is none or pattern is longer than text. An empty
// pattern is found at position 1.
int FindNoCase(const char* text, const char* pattern);

// ---- uninstall entry ----------------------------------------------------

// The screensaver's file name in the Windows directory (at most 63
// characters), for RegisterUninstall. The installer points it at the
// settings field SaverFileName once the settings are read. Null at start.
extern const char* SaverFileName;

// Writes the uninstall entry of SaverFileName under HKEY_LOCAL_MACHINE, key
// "SOFTWARE\Microsoft\Windows\CurrentVersion\UnInstall\<SaverFileName>",
// in this order:
//   "DisplayName"      REG_SZ    the name without its last 4 characters
//                                (when it has more than 4), followed by
//                                " ScreenSaver" unless it already says
//                                "screensaver" or "screen saver" in any case;
//   "UninstallString"  REG_SZ    WindowsPath(SaverFileName), in double quotes
//                                when it holds a space, then " /U";
//   "DisplayIcon"      REG_SZ    WindowsPath(SaverFileName): the list of
//                                installed software shows its icon;
//   "NoModify", "NoRepair"  REG_DWORD 1: the entry offers removal only.
// The entry is written whole or not at all: when a value cannot be
// written, every value written before it gets back what it held (or goes,
// when it was not there; an old one of SHELL_REGISTRY_SIZE bytes or more
// stays replaced), and a key that this call made is deleted. Other values
// of the key stay. Returns 1 when every value was written, 0 otherwise.
// Writes nothing and returns 0 when SaverFileName is null or empty, or when
// the key name or a text does not fit SHELL_TEXT_SIZE characters.
// Overwrites the path buffer.
int RegisterUninstall();

// On Windows NT, names path as the active screensaver in the user's
// desktop settings (HKEY_CURRENT_USER "Control Panel\Desktop", value
// "SCRNSAVE.EXE", REG_SZ), where today's Windows reads it; Windows 9x reads
// system.ini alone, and nothing is written there. Returns 1 when written
// (or on 9x), 0 when the value could not be set (it is then as it was).
int SetDesktopScreensaver(const char* path);

// Puts back what the last SetDesktopScreensaver replaced (deletes the
// value when there was none), for an installation that fails after it.
void RestoreDesktopScreensaver();

// Writes into out (SHELL_PATH_SIZE bytes; it may be path itself) the
// command line that runs the program at path with argument (" /U"): the
// path in double quotes when it holds a space, since Windows otherwise
// tries each part before a space as a program. Returns 1, or 0 with out
// empty when path is empty or the line does not fit.
int QuotedCommand(char* out, const char* path, const char* argument);

// Deletes the uninstall key when the last RegisterUninstall made it (for an
// installation that fails after the entry was written); a key that was
// there before stays as it is.
void RemoveNewUninstallEntry();

// What a registry value held before ReplaceValue wrote it, for
// PutBackValue: found is ERROR_SUCCESS (type, size and data say what it
// held), ERROR_FILE_NOT_FOUND (it was not there), or another error (it
// could not be read, or was too long to keep: nothing is put back).
struct SavedValue {
    const char* name;
    LONG found;
    DWORD type;
    DWORD size;
    BYTE data[SHELL_REGISTRY_SIZE];
};

// Keeps in *saved what the value name of key holds (saved keeps name, which
// must outlive it), then writes size bytes of data as the value, of type
// type. Returns RegSetValueExA's result.
LONG ReplaceValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size, SavedValue* saved);

// Puts back the value that *saved describes: its old type and data when it
// was there, no value when it was not, and nothing when it could not be
// read.
void PutBackValue(HKEY key, const SavedValue* saved);

// Writes text as the REG_SZ value valueName (terminating NUL included) of
// key under HKEY_LOCAL_MACHINE, creating the key when it is missing.
// Returns 1 when the value was written, 0 when the key could not be
// created or opened or the value could not be set.
int WriteMachineString(const char* key, const char* valueName, const char* text);

// ---- documents ----------------------------------------------------------

// Reads the string value valueName (null: the key's default value) of
// subKey under root into the registry string buffer. A REG_EXPAND_SZ value
// comes back with its environment references expanded. Returns the buffer,
// or null when the key cannot be opened, the value cannot be read, is not a
// string (REG_SZ or REG_EXPAND_SZ), does not fit the buffer with its
// terminating NUL, or does not fit it once expanded.
const char* ReadRegistryString(HKEY root, const char* subKey, const char* valueName);

// Opens document (a file path or a web address) with its open command:
//   - the extension is ".html" when document contains "://", otherwise the
//     text from its last dot to the end (that dot may lie in a directory
//     name); without a dot the result is 0 and the registry is not read;
//   - the extension's default value under HKEY_CLASSES_ROOT names the
//     class, whose "shell\Open\Command" default value is the command;
//   - the first "%*" of the command becomes two spaces; the first "%1" is
//     replaced by document, and every other character stays as it is (no
//     percent sequence is interpreted). A command without "%1" is followed
//     by one space and document;
//   - the command line runs with WinExec(..., SW_SHOWNORMAL).
// Returns 1 when WinExec reported 32 or more, 0 when there is no extension
// (as for the empty document), class or command, when the command line does not fit SHELL_COMMAND_SIZE
// characters (nothing is run then), or when WinExec reported less than 32.
// Overwrites the registry string buffer.
int OpenDocument(const char* document);

// The lookup of OpenDocument without running anything. Returns 1 when
// document has an open command, and then copies the command, as read from
// the registry (expanded when it is REG_EXPAND_SZ, "%*" and "%1"
// untouched), into out when out is not null; out has room for
// SHELL_REGISTRY_SIZE bytes. Returns 0 otherwise, leaving out as it was.
// Overwrites the registry string buffer.
int QueryOpenCommand(const char* document, char* out);

// ---- delayed deletion ---------------------------------------------------

// Has Windows rename existing to newName at its next start, replacing a
// file of that name, or delete existing when newName is null. Tries
// MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT (and, for a rename,
// MOVEFILE_REPLACE_EXISTING) first; when that fails, adds the line "<newName or NUL>=<existing>" CR LF
// to the section "[Rename]" of "WinInit.Ini" in the Windows directory,
// which is created when missing:
//   - without a "[Rename]" CR LF header (ASCII letters in any case), the
//     header and the line are appended directly after the last character
//     of the text;
//   - with one, the line goes directly after the header line, unless it is
//     there already anywhere from the header on (in any case), when the file
//     stays as it is.
// A zero byte in the file ends the text as far as these searches go, and
// "the end of the text" is then that zero byte; the bytes after it are
// kept, behind whatever is inserted. The file is edited in place through a
// file mapping and opened without sharing for the edit.
// Returns nonzero when the operation was registered by either route (also
// when the line was present already). Returns 0 when neither route worked:
// no Windows directory is reported, the WinInit.Ini path or the line does
// not fit its buffer, the file cannot be opened, would reach 2 GB with the
// room for the edit, or cannot be mapped or viewed. A failed edit leaves the file with its old
// content (a file that did not exist before remains as an empty file).
// Does not touch the path buffer, so existing may be a WindowsPath result.
int DeleteAtReboot(const char* existing, const char* newName);
