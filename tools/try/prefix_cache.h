// The prepared Wine prefixes that try copies for each run, made once per
// target in the cache folder ($SAVERPACK_TRY_CACHE, else
// $XDG_CACHE_HOME/saverpack, else ~/.cache/saverpack): headless (Wine's
// null graphics driver), the screensaver switched off, and ".txt" opened
// with Notepad, so that a README's finishing action has an association
// to use.
#pragma once

#include "tools/try/wine.h"

#include <filesystem>

// The template prefix of wine's target, made first when the cache has
// none (it says so on standard error: it takes about half a minute). A
// lock beside it keeps two runs from making it at the same time; a
// prefix is whole once it holds the file ".saverpack-ready", which a copy
// must leave out. Throws ToolError when it cannot be made.
std::filesystem::path TemplatePrefix(const Wine& wine);

// Removes the cache's template prefixes (try --clear-cache), each under
// its lock so that no run copies one half removed, and prints what it
// removed and how much room that made. The next run makes its prefix anew.
void ClearPrefixCache();

// The name of the file that marks a template prefix as whole.
inline constexpr char PREFIX_READY[] = ".saverpack-ready";
