// 8.3 aliases of long file names, as a FAT or NTFS volume would keep them.
//
// A name is an 8.3 name when it has at most 8 characters, or at most 8, a
// dot and 1 to 3 more; none of them a byte of 0x80 or above, a space or
// one of * ? < > | " + = , ; [ ] : / \ ; and no dot first (except for the
// names . and ..). Such names have no alias.
//
// Every other name in a folder has one: BASE~N.EXT, where BASE is the
// name's first six characters before its last dot and EXT the first three
// after it, both in capitals, with spaces and dots dropped and the
// characters not allowed in 8.3 names written as '_'; a leading dot is
// not taken for the extension's. N counts from 1 over the folder's long
// names that share BASE and EXT, in byte order of the names, skipping
// every alias that an existing 8.3 name of the folder already spells; from
// N = 10 on BASE gives up a character per extra digit. Aliases are thus
// unique in the folder and the same on every run for the same folder
// contents.
#pragma once

#include <cstddef>

// True when name (length bytes) is an 8.3 name.
bool IsShortName(const char* name, std::size_t length);

// Writes into alias (at least 13 bytes) the alias of name, an entry of the
// host folder folder; an 8.3 name gets the empty alias. Returns 1, or 0
// when the folder cannot be read (alias is then empty).
int ShortAliasOf(const char* folder, const char* name, char* alias);

// Writes into name (capacity bytes) the entry of folder whose alias is
// alias (compared without regard to case). Returns 1 when there is one.
int FindByAlias(const char* folder, const char* alias, std::size_t aliasLength, char* name,
                std::size_t capacity);
