// The saverpack commands. Each lives in its own tools/cmd_*.cpp and is
// listed in the table of tools/run.cpp.
#pragma once

#include "tools/cli.h"

#include <filesystem>
#include <string>

int RunScramble(Args& args);
int RunPatch(Args& args);
int RunCompress(Args& args);
int RunDecompress(Args& args);
int RunCreate(Args& args);
int RunList(Args& args);
int RunExtract(Args& args);
int RunVerify(Args& args);
int RunBuild(Args& args);
int RunSettings(Args& args);
int RunTry(Args& args);
int RunSign(Args& args);

// saverpack try on the host (tools/cmd_try_host.cpp): the installer file's
// settings and archive run by the host build of the installer in a
// sandbox. name is the file as the user gave it, path where to read it.
int TryOnHost(const std::string& name, const std::string& path, const std::string& answers,
              const std::string& keep);

// The folder a try run works in: keep made absolute (it must be new or
// empty; what names what it will hold, for the error) or, with keep
// empty, a new temporary folder.
std::string TryFolder(const std::string& keep, const std::string& what);

// The whole content of a file as text; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);

// The value of key in [section] of an INI text (CR LF or LF lines), names
// compared without regard to ASCII case; empty when absent.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key);
