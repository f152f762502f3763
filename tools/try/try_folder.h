// The folder a try run works in: the Wine prefix or the host sandbox.
#pragma once

#include <string>

// The folder of a run: keep made absolute (it must be new
// or empty; what names what it will hold, for the error) or, with keep
// empty, a new temporary folder. Throws ToolError when neither can be.
std::string TryFolder(const std::string& keep, const std::string& what);

// The folder, under drive C: of the run's machine, that holds the
// installer file (and, under Wine, the driver and its transcript).
inline constexpr char TRY_FOLDER[] = "saverpack-try";

// A run stopped by an interrupt (Ctrl-C, a termination request, a hang-up,
// a closed pipe). try holds interrupts while it runs (HoldInterrupts in
// platform/tool_stdio.h): the interrupt ends the program it waits for,
// and this is thrown at the next step, so that the folders and Wine server
// of the run are removed on the way out before try ends as interrupted.
struct TryInterrupted {
    int signal = 0;
};

// Throws TryInterrupted when an interrupt is held.
void StopWhenInterrupted();
