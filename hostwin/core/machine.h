// What the sandbox says about the simulated machine, and its transcript.
//
// The optional file <sandbox>/machine.ini describes the machine, in
// sections of key=value lines (names without regard to case):
//
//   [Machine]
//   WindowsDirectory=C:\WINDOWS   the Windows directory; empty: none reported
//   TempDirectory=C:\WINDOWS\TEMP the temporary directory; empty: none
//   Windows=NT                    NT, or 9x: MoveFileExA then cannot delay
//   WinExecResult=33              what WinExec returns
//   [Environment]
//   NAME=value                    variables for ExpandEnvironmentStringsA,
//                                 besides SystemRoot, windir, SystemDrive,
//                                 TEMP and TMP, which follow the directories
//
//   Answers=yes,ok                the message boxes' answers, in order
//                                 (hostwin/user32/msgbox.cpp)
//   ProgramFile=C:\x\setup.exe    the running program's file, as
//                                 GetModuleFileNameA reports it (default:
//                                 the host program, as a Z: path)
//   ScreenWidth=1024              the screen, the desktop window's size
//   ScreenHeight=768
//   [Window1] ... [Window16]      other programs' windows, from the top of
//                                 the Z order down (hostwin/user32/desktop.h):
//     Title=Display Properties    Class=, Visible=1, Iconic=0, Topmost=0,
//     Owner=N (the window [WindowN] owns it)
//   [Libraries]                   libraries LoadLibraryA finds
//                                 (hostwin/kernel32/library.cpp)
//   [Faults]                      calls that fail (hostwin/core/faults.h)
//
// A key that is absent takes the default shown. The file is read on every
// call that needs it, so a test may change it between calls.
//
// <sandbox>/transcript.txt receives one line per event that a person
// would have seen or that changes the system outside the sandbox's files
// (a program started, say), in the order of the calls.
#pragma once

#include <cstddef>

// Copies the value of key in section of machine.ini into out (capacity
// bytes). Returns 1 when the key is present (its value may be empty), 0
// when it is absent, does not fit, or there is no file.
int MachineSetting(const char* section, const char* key, std::size_t keyLength, char* out,
                   std::size_t capacity);

// Appends text and a line break to the transcript. Control characters in
// text are written as ^ and a letter (^J for a line feed), ^ itself as ^^,
// so that every event stays on one line. Nothing happens without a
// sandbox.
void RecordEvent(const char* text);

// The sandbox folder, or nullptr when HOSTWIN_SANDBOX is unset or empty.
const char* SandboxFolder();
