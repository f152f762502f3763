// Starting other programs and waiting for them, and a lock that processes
// share through a file: what the command-line tool needs to run
// osslsigncode, Wine and the host build of the installer. One backend per
// platform (platform/posix/process.cpp, platform/win32/process.cpp),
// chosen by the build's source list.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The path of the program name as the system would find it to start it
// (through PATH, with ".exe" added on Windows), or an empty text when it
// is not there. A name with a folder in it is taken as it is.
std::string FindProgram(const std::string& name);

// Starts the program at path with argv (argv[0] included), its standard
// input inherited and its standard output and error both written to the
// file at outputPath, and waits for it. Returns its exit status (128 plus
// the signal's number when a signal ended it), or -1 when it could not be
// started.
int RunProgram(const std::string& path, const std::vector<std::string>& argv,
               const std::string& outputPath);

// How RunProgramWith starts a program. Its standard input is empty (the
// null device), so that nothing it does waits for a person.
struct ProgramStart {
    // The program's file, and its arguments (argv[0] included).
    std::string path{};
    std::vector<std::string> argv{};
    // Changes to this process's environment for the program: "NAME=value"
    // sets NAME, a bare "NAME" removes it.
    std::vector<std::string> environment{};
    // Its working folder; empty: this process's.
    std::string folder{};
    // Its standard output and error, each written anew; empty: thrown
    // away. The same path for both puts both in one file.
    std::string outputPath{};
    std::string errorPath{};
    // How long it may run; 0: as long as it takes.
    int timeLimitSeconds = 0;
};

constexpr int PROGRAM_NOT_STARTED = -1;
constexpr int PROGRAM_TIMED_OUT = -2;

// Starts the program as start says and waits for it. Returns its exit
// status (0 to 255; 128 plus the signal's number when a signal ended it),
// PROGRAM_TIMED_OUT when its time ran out (it is then ended, with the
// programs it started that still belong to it), or PROGRAM_NOT_STARTED
// when it could not be started (an output that cannot be made included).
int RunProgramWith(const ProgramStart& start);

// Ends the program that RunProgramWith is waiting for, and what it started
// in its group, at once; nothing when it waits for none. Safe inside a
// signal handler (see HoldInterrupts in platform/tool_stdio.h).
void EndRunningProgramNow();

// Runs work while this process holds the exclusive lock of the file at
// path (made when absent; its content is never touched), first waiting
// for any other process that holds it. The lock goes when work returns or
// throws, and with the process when it ends, so a crash leaves no stale
// lock. Returns false, without running work, when the file cannot be
// opened or locked.
bool WithFileLock(const std::string& path, const std::function<void()>& work);
