// What the file calls need to know of file mappings.
#pragma once

#include <sys/types.h>

// True while a mapping handle or a view of the file exists.
bool FileIsMapped(dev_t device, ino_t inode);
