// The saverpack commands. Each lives in its own tools/cmd_*.cpp (try in
// its folder, tools/try/, and in tools/windows/ for Windows) and is
// listed in the table of tools/run.cpp.
#pragma once

#include "tools/cli.h"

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
