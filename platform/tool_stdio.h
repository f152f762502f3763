// What the command-line tool needs of its platform beyond the Win32 subset.
// One backend per platform, chosen by the build's source list.
#pragma once

#include <string>
#include <vector>

// Puts standard input and output into binary mode (no newline translation).
void UseBinaryStdio();

// True when standard error is an interactive terminal.
bool StderrIsTerminal();

// The running process's id, to tell apart files that parallel runs make.
unsigned long CurrentProcessId();

// The path of the program name as the system would find it to start it
// (through PATH, with ".exe" added on Windows), or an empty text when it
// is not there.
std::string FindProgram(const std::string& name);

// Starts the program at path with argv (argv[0] included), its standard
// input inherited and its standard output and error both written to the
// file at outputPath, and waits for it. Returns its exit status (128 plus
// the signal's number when a signal ended it), or -1 when it could not be
// started.
int RunProgram(const std::string& path, const std::vector<std::string>& argv,
               const std::string& outputPath);
