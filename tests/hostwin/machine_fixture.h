// A fresh sandbox per test: drive C: with C:\WINDOWS and its TEMP folder,
// and helpers for the sandbox's own files (machine.ini, registry.reg,
// transcript.txt).
#pragma once

#include "platform/win32.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "c" / "WINDOWS" / "TEMP");
        setenv("HOSTWIN_SANDBOX", dir.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("HOSTWIN_SANDBOX"); }

    std::string SandboxFile(const std::string& name) const { return (dir / name).string(); }
    void WriteSandboxFile(const std::string& name, const std::string& text) const
    {
        WriteFileText(dir / name, text);
    }
    std::string ReadSandboxFile(const std::string& name) const { return ReadFileText(dir / name); }

    ScratchDir dir;
};
