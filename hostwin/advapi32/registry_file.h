// The file that advapi32's registry is: <sandbox>/registry.reg, REGEDIT4
// text (hostwin/advapi32/registry_tree.h keeps it in memory).
//
// Before each call the file's identity (folder, inode, size, time of
// change) is compared with the one this process last read or wrote, and
// a changed file is read again. Reading merges: a key that is still in
// the file keeps its node, so open handles stay valid; a key that is gone
// is deleted, and handles to it report ERROR_KEY_DELETED. A line that
// cannot be read is recorded in the transcript ("registry: registry.reg
// line N: ...") and left out. A change that cannot be saved is not made
// (or is taken back): memory never holds what the file does not.
#pragma once

#include "hostwin/hostwin.h"

// Reads the file again when it is not the one this process knows.
void SyncRegistry();

// Saves the registry, leaving out the key leaveOutKey with its sub keys
// and the value leaveOutValue (-1: none), which the caller then deletes.
// Returns ERROR_SUCCESS, or ERROR_CANTWRITE when the file could not be
// written; it then keeps its old content and the caller takes its change
// back. Without a sandbox nothing is written: ERROR_SUCCESS.
LONG SaveRegistry(int leaveOutKey, int leaveOutValue);
