// What the command-line tool needs of its platform beyond the Win32 subset:
// terminals, interrupts, the system's own words for its errors, and the
// parts of a file's identity that the C++ library does not carry over when
// a file is replaced. One backend per platform, chosen by the build's source
// list; starting other programs is platform/process.h.
#pragma once

#include <string>

// Puts standard input and output into binary mode (no newline translation).
void UseBinaryStdio();

// True when standard output / standard error is an interactive terminal.
bool StdoutIsTerminal();
bool StderrIsTerminal();

// Makes an interrupt (Ctrl-C, a termination request, a hang-up) and a write
// to a closed pipe call cleanup and then end the process as that event
// would have without the tool (so the exit status is not 0). cleanup runs
// inside a signal handler: it may only call RemoveFileNow.
void CatchInterrupts(void (*cleanup)());

// While interrupts are held, such an event does not end the process: it
// ends the program that RunProgramWith waits for (with what that started)
// and is kept for HeldInterrupt, so that a command whose cleanup cannot run
// inside a signal handler (try's throwaway Wine prefix, its Wine server)
// can undo what it made and then call EndAsInterrupted. Only the first
// event is kept; later ones are ignored while the command cleans up.
void HoldInterrupts(bool hold);

// The signal held since HoldInterrupts(true); 0 when none came.
int HeldInterrupt();

// Calls the cleanup given to CatchInterrupts and ends the process as the
// signal would have.
[[noreturn]] void EndAsInterrupted(int signal);

// Removes the file at path; safe inside a signal handler. Errors are
// ignored: the file may already be gone.
void RemoveFileNow(const char* path);

// The system's own text for a Win32 error code as GetLastError gives it
// ("No such file or directory" on a POSIX host, the system message on
// Windows).
std::string SystemErrorText(unsigned long code);

// The running process's id, for unique temporary names.
unsigned long CurrentProcessId();

// True when this user may open the existing file at path for writing: a
// file the user could not write in place is not replaced behind its back.
bool MayWriteFile(const std::string& path);

// Gives the file at to the owner and group of the file at from, where the
// system lets this process do so; silently keeps them otherwise.
void KeepOwner(const std::string& from, const std::string& to);
