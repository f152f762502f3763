// The fault plan a sandbox gives a run: the Nth call of a named function
// fails, or WriteFile finds the disk full (or writes short) after N bytes.
#include "hostwin/core/faults.h"
#include "tests/hostwin/machine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Wraps each test in the sandbox fixture and calls ResetFaults after the sandbox is set up and
// again before it is torn down, so no plan state from one test is left for the next.
class FaultTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        ResetFaults();
    }
    void TearDown() override
    {
        ResetFaults();
        MachineTest::TearDown();
    }
    // Writes machine.ini as a [Faults] section holding the given lines; an empty string gives a
    // section with no entries, which the first table case expects to change nothing.
    void Plan(const std::string& lines) { WriteSandboxFile("machine.ini", "[Faults]\n" + lines); }
};

// Opens for writing, replacing any existing file, through the sandbox's CreateFileA, so each call
// counts toward a plan on that function.
HANDLE Create(const char* path)
{
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Which of five CreateFileA calls fail under a plan, as a string of
// o (opened) and the error of each failure.
std::string FiveCreates()
{
    // Each outcome ends in a space, so five calls give strings such as "o 5 o o o ".
    std::string outcome;
    for (int i = 0; i < 5; ++i) {
        HANDLE file = Create("C:\\WINDOWS\\planned.bin");
        if (file == INVALID_HANDLE_VALUE) {
            outcome += std::to_string(GetLastError()) + " ";
        } else {
            outcome += "o ";
            CloseHandle(file);
        }
    }
    return outcome;
}

// Traced through the table: "=2" fails only the second call; "=4+" fails the fourth and every
// later one; ":112" or ":32" picks the error in place of the default 5 (ERROR_ACCESS_DENIED); "=0"
// and "two" fail nothing; a plan for DeleteFileA leaves CreateFileA alone.
TEST_F(FaultTest, TheNamedCallFailsAtTheNumberTheTestGives)
{
    struct {
        const char* plan;
        const char* outcome;
    } const cases[] = {
        {"", "o o o o o "},
        {"CreateFileA=2\n", "o 5 o o o "},
        {"CreateFileA=4+\n", "o o o 5 5 "},
        {"CreateFileA=1:112\n", "112 o o o o "},
        {"CreateFileA=3+:32\n", "o o 32 32 32 "},
        {"CreateFileA=0\n", "o o o o o "},
        {"CreateFileA=two\n", "o o o o o "},
        {"DeleteFileA=1\n", "o o o o o "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        // Resets before each case so calls count from one again; without it "CreateFileA=2" would
        // see calls six to ten and fail none of them.
        ResetFaults();
        Plan(c.plan);
        EXPECT_EQ(FiveCreates(), c.outcome);
    }
}

// The failed second call leaves no "file created" line; in its place a line names the function,
// the call's number and the error.
TEST_F(FaultTest, AFaultIsRecordedInTheTranscript)
{
    Plan("CreateFileA=2\n");
    FiveCreates();
    EXPECT_EQ(ReadSandboxFile("transcript.txt"), "file created C:\\WINDOWS\\planned.bin\n"
                                                 "fault CreateFileA #2 error 5\n"
                                                 "file created C:\\WINDOWS\\planned.bin\n"
                                                 "file created C:\\WINDOWS\\planned.bin\n"
                                                 "file created C:\\WINDOWS\\planned.bin\n");
}

// Each function is planned to fail on its first call only, and every check afterwards shows that
// the refused call changed nothing.
TEST_F(FaultTest, RefusedDeletesRenamesProfilesAndRegistryWritesChangeNothing)
{
    HANDLE file = Create("C:\\WINDOWS\\kept.bin");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    Plan("DeleteFileA=1\nMoveFileExA=1\nWritePrivateProfileStringA=1\n"
         "RegCreateKeyExA=1\nRegSetValueExA=1\n");
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\kept.bin"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\kept.bin", "C:\\WINDOWS\\moved.bin", 0));
    EXPECT_FALSE(WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", "x.scr", "system.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir / "c" / "WINDOWS" / "system.ini"));
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Planned", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    // This is RegCreateKeyExA's second call, which the plan leaves alone, so it succeeds and gives
    // the key the value checks need.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Planned", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2),
              ERROR_ACCESS_DENIED);
    // With no data buffer the query asks only for the size; ERROR_FILE_NOT_FOUND shows that the
    // refused RegSetValueExA stored nothing.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2), ERROR_SUCCESS);
    RegCloseKey(key);
    // The second try of each is not planned.
    EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\kept.bin"));
}

// The error is taken only for a failed write and is 0 otherwise.
struct WriteOutcome {
    BOOL ok;
    DWORD written;
    DWORD error;
};

// Three writes of 10 bytes under a plan.
std::vector<WriteOutcome> ThreeWrites(std::uintmax_t* fileSize, const std::filesystem::path& path)
{
    // The path is the same file seen from outside: C:\WINDOWS\full.bin is dir/c/WINDOWS/full.bin
    // on the host, which the caller passes for the size check.
    HANDLE file = Create("C:\\WINDOWS\\full.bin");
    std::vector<WriteOutcome> outcomes;
    for (int i = 0; i < 3; ++i) {
        SetLastError(0);
        // Preset to 99 so that a call which never sets the count cannot pass as having written 0.
        DWORD written = 99;
        BOOL ok = WriteFile(file, "0123456789", 10, &written, nullptr);
        outcomes.push_back({ok, written, ok ? 0 : GetLastError()});
    }
    CloseHandle(file);
    *fileSize = std::filesystem::file_size(path);
    return outcomes;
}

// The disk holds 15 bytes: the first write takes 10, the second would reach 20, so it writes the 5
// that fit and fails with ERROR_DISK_FULL, and the third writes 0 and fails.
TEST_F(FaultTest, AFullDiskFailsTheWriteThatCrossesItAfterWritingWhatFits)
{
    Plan("WriteFile=disk-full:15\n");
    std::uintmax_t size = 0;
    auto outcomes = ThreeWrites(&size, dir / "c" / "WINDOWS" / "full.bin");
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_EQ(outcomes[0].written, 10u);
    EXPECT_FALSE(outcomes[1].ok);
    EXPECT_EQ(outcomes[1].written, 5u);
    EXPECT_EQ(outcomes[1].error, ERROR_DISK_FULL);
    EXPECT_FALSE(outcomes[2].ok);
    EXPECT_EQ(outcomes[2].written, 0u);
    EXPECT_EQ(size, 15u);
}

// The same arithmetic as a full disk, but the crossing write and every later one return TRUE,
// reporting 5 and then 0 bytes, and the transcript names the short write.
TEST_F(FaultTest, AShortWriteClaimsSuccessWithFewerBytes)
{
    Plan("WriteFile=short:15\n");
    std::uintmax_t size = 0;
    auto outcomes = ThreeWrites(&size, dir / "c" / "WINDOWS" / "full.bin");
    EXPECT_TRUE(outcomes[1].ok);
    EXPECT_EQ(outcomes[1].written, 5u);
    EXPECT_TRUE(outcomes[2].ok);
    EXPECT_EQ(outcomes[2].written, 0u);
    EXPECT_EQ(size, 15u);
    EXPECT_NE(ReadSandboxFile("transcript.txt").find("fault WriteFile short after 15 bytes: 5 of 10"),
              std::string::npos);
}

}  // namespace
