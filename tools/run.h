// The whole of the saverpack command line as one call, so that tests can
// run it inside their own process (with the host layer's fault injection).
#pragma once

// Runs the command that argv names and returns the exit status: 0 success,
// 1 failure or damaged input, 2 a wrong command line. Messages go to
// standard error, output to standard output.
int RunSaverpack(int argc, char** argv);
