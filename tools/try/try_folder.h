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
