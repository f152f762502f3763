// Reading the text files of a try run's machine: whole files, INI files
// (system.ini, wininit.ini, machine.ini) and the quoted strings of Wine's
// registry files and traces.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// The whole content of a file as text; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);

// text with A to Z made lower case (Windows compares these names without
// regard to ASCII case).
std::string Lower(std::string text);

// The value of key in [section] of an INI text (CR LF or LF lines), names
// compared without regard to ASCII case; empty when absent.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key);

// The non-empty lines of [section] of the INI file at path, each indented
// by two spaces and ended by a line feed; empty when there are none.
std::string IniSection(const std::filesystem::path& path, const std::string& section);

// Reads the quoted string that starts at text[at] (its opening quote) as
// Wine writes strings: \" \\ \n, \xHHHH for a character (shown as '?'
// beyond ASCII), and \0 between the parts of a multi-string, given as '|'.
// Leaves at after the closing quote.
std::string ReadQuoted(const std::string& text, std::size_t& at);
