// The registry as the two machines of try keep it in text files: Wine's
// system.reg and user.reg (key names relative to their hive, with a time
// after the key's name) and the host sandbox's REGEDIT4 registry.reg
// (full key names).
#pragma once

#include <filesystem>
#include <map>
#include <string>

// key -> (value name -> text). Only string values are kept: plain,
// expandable and multi-string ones, written by Wine as str(2)/str(7) or
// by REGEDIT4 as hex(2)/hex(7) bytes. Key and value names are folded to
// lower case for lookups, and a multi-string's parts are joined with '|'.
// The key's name as written is kept under KEY_NAME_SLOT, which no value
// name can be.
using RegistryKeys = std::map<std::string, std::map<std::string, std::string>>;
inline constexpr char KEY_NAME_SLOT[] = "\\key";

// The hives' names, as full key names start.
inline constexpr char HIVE_MACHINE[] = "HKEY_LOCAL_MACHINE\\";
inline constexpr char HIVE_USER[] = "HKEY_CURRENT_USER\\";

// Adds the keys of the registry file at path to keys, each key's name
// after hive ("" for a file of full names). A file that cannot be read
// adds nothing.
void ReadRegistryFile(const std::filesystem::path& path, const std::string& hive, RegistryKeys& keys);

// The text of value in key (full names, any case); empty when absent.
std::string RegistryValue(const RegistryKeys& keys, const std::string& key, const std::string& value);
