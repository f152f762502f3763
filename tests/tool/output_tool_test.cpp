// How the tool treats people's files: every command's output written one
// way (special files, links, permissions, hard links, terminals), nothing
// left behind by interrupts and failures, every write of standard output
// checked, full disks, archives cut short, and the command line's numbers.
#include "scrambler/patch.h"
#include "hostwin/core/syscalls.h"
#include "tests/support/disk_full.h"
#include "tests/tool/tool_runner.h"
#include "tools/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// One command that writes an output, with OUT standing for its path.
struct Writer {
    const char* name;
    std::vector<std::string> args;
    bool binary;  // refused on a terminal without -f
};

const std::vector<Writer>& Writers()
{
    static const std::vector<Writer> writers = {
        {"compress", {"compress", "data", "OUT"}, true},
        {"decompress", {"decompress", "data.rc", "OUT"}, false},
        {"scramble", {"scramble", "data", "OUT"}, true},
        {"unscramble", {"scramble", "--unscramble", "data", "OUT"}, false},
        {"patch", {"patch", "--payload=payload", "marked", "OUT"}, true},
        {"create", {"create", "OUT", "A=data", "--compress", "B=marked"}, true},
        {"extract", {"extract", "a.glue", "A", "-o", "OUT"}, false},
    };
    return writers;
}

std::vector<std::string> WithOutput(const Writer& writer, const std::string& out)
{
    std::vector<std::string> args = writer.args;
    for (std::string& a : args) {
        if (a == "OUT")
            a = out;
    }
    return args;
}

class OutputToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileText(dir_ / "data", Text(200000));
        const PatchMarkerBytes marker = PatchMarker();
        std::string marked = Text(5000) + std::string(marker.begin(), marker.end()) + Text(12000);
        WriteFileText(dir_ / "marked", marked);
        WriteFileText(dir_ / "payload", "a payload");
        ASSERT_EQ(Tool({"compress", "data", "data.rc"}).status, 0);
        ASSERT_EQ(Tool({"create", "a.glue", "A=data", "--xor=7", "B=marked", "--inline=C=0102"}).status, 0);
        // What each command writes, to compare the special outputs with.
        for (const Writer& w : Writers()) {
            ToolRun run = Tool(WithOutput(w, std::string("expected-") + w.name));
            ASSERT_EQ(run.status, 0) << w.name << ": " << run.err;
            expected_[w.name] = ReadFileText(dir_ / (std::string("expected-") + w.name));
        }
        before_ = dir_.Names();
    }

    static std::string Text(std::size_t size)
    {
        std::string text;
        for (std::size_t i = 0; text.size() < size; ++i)
            text += "line " + std::to_string(i) + " of a text for the tool's outputs\n";
        return text.substr(0, size);
    }

    ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "")
    {
        return RunTool(args, input, dir_.Path());
    }

    // The names in the folder that a run added, beside those given.
    std::vector<std::string> Added(std::vector<std::string> allowed = {})
    {
        std::vector<std::string> added;
        for (const std::string& name : dir_.Names()) {
            bool known = std::find(before_.begin(), before_.end(), name) != before_.end() ||
                         std::find(allowed.begin(), allowed.end(), name) != allowed.end();
            if (!known)
                added.push_back(name);
        }
        return added;
    }

    ScratchDir dir_;
    std::map<std::string, std::string> expected_;
    std::vector<std::string> before_;
};

// ---- special outputs --------------------------------------------------------

TEST_F(OutputToolTest, ASymbolicLinkIsFollowedAndKept)
{
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        WriteFileText(dir_ / "target", "old");
        fs::create_symlink("target", dir_ / "link");
        ToolRun run = Tool(WithOutput(w, "link"));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
        EXPECT_TRUE(ReadFileText(dir_ / "target") == expected_[w.name]);
        EXPECT_EQ(Added({"link", "target"}), std::vector<std::string>{});
        fs::remove(dir_ / "link");
        fs::remove(dir_ / "target");
    }
}

TEST_F(OutputToolTest, AnExistingFileKeepsItsPermissionBits)
{
    for (const Writer& w : Writers()) {
        for (fs::perms mode : {fs::perms(0640), fs::perms(0444), fs::perms(0755)}) {
            SCOPED_TRACE(std::string(w.name) + " mode " + std::to_string(static_cast<int>(mode)));
            fs::path out = dir_ / "out";
            WriteFileText(out, "old");
            fs::permissions(out, mode);
            ToolRun run = Tool(WithOutput(w, "out"));
            if (geteuid() != 0 && mode == fs::perms(0444)) {
                // Not ours to write: refused, as writing it in place would be.
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, "saverpack: out: Permission denied\n");
                EXPECT_EQ(ReadFileText(out), "old");
            } else {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_TRUE(ReadFileText(out) == expected_[w.name]);
            }
            EXPECT_EQ(fs::status(out).permissions(), mode);
            EXPECT_EQ(Added({"out"}), std::vector<std::string>{});
            fs::permissions(out, fs::perms(0644));
            fs::remove(out);
        }
    }
}

TEST_F(OutputToolTest, AHardLinkedFileIsReplacedOnlyWhenForced)
{
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        WriteFileText(dir_ / "out", "old");
        fs::create_hard_link(dir_ / "out", dir_ / "other");
        ToolRun refused = Tool(WithOutput(w, "out"));
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("saverpack: out: has 1 other hard link(s)"), std::string::npos) << refused.err;
        EXPECT_EQ(ReadFileText(dir_ / "out"), "old");
        std::vector<std::string> args = WithOutput(w, "out");
        args.insert(args.begin() + 1, "-f");
        ToolRun forced = Tool(args);
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_TRUE(ReadFileText(dir_ / "out") == expected_[w.name]);
        EXPECT_EQ(ReadFileText(dir_ / "other"), "old");
        EXPECT_EQ(Added({"out", "other"}), std::vector<std::string>{});
        fs::remove(dir_ / "out");
        fs::remove(dir_ / "other");
    }
}

// Reads everything from a FIFO in a thread of its own.
class FifoReader {
public:
    explicit FifoReader(fs::path path) : path_(std::move(path))
    {
        thread_ = std::thread([this] { got_ = ReadFileText(path_); });
    }
    // Waits for the end of the data; a writer that never came is stood in
    // for, so that the reader never waits forever.
    std::string Finish()
    {
        int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        thread_.join();
        return got_;
    }

private:
    fs::path path_;
    std::thread thread_;
    std::string got_;
};

TEST_F(OutputToolTest, AFifoIsWrittenInPlaceForItsReader)
{
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
        FifoReader reader(dir_ / "fifo");
        ToolRun run = Tool(WithOutput(w, "fifo"));
        std::string got = reader.Finish();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(got == expected_[w.name]) << got.size() << " bytes";
        EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
        EXPECT_EQ(Added({"fifo"}), std::vector<std::string>{});
        fs::remove(dir_ / "fifo");
    }
}

TEST_F(OutputToolTest, ADeviceIsWrittenInPlaceNeverReplaced)
{
    // Device nodes of the test's own: the null device and the full device.
    if (mknod((dir_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod((dir_ / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here";
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        ToolRun null = Tool(WithOutput(w, "null"));
        EXPECT_EQ(null.status, 0) << null.err;
        ToolRun full = Tool(WithOutput(w, "full"));
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "saverpack: full: No space left on device\n");
        EXPECT_TRUE(fs::is_character_file(dir_ / "null"));
        EXPECT_TRUE(fs::is_character_file(dir_ / "full"));
        EXPECT_EQ(Added({"null", "full"}), std::vector<std::string>{});
    }
}

TEST_F(OutputToolTest, FoldersAndMissingFoldersAreRefusedInTheSystemsWords)
{
    fs::create_directory(dir_ / "folder");
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        ToolRun folder = Tool(WithOutput(w, "folder"));
        EXPECT_EQ(folder.status, 1);
        EXPECT_EQ(folder.err, "saverpack: folder: Is a directory\n");
        ToolRun missing = Tool(WithOutput(w, "missing/out"));
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, "saverpack: missing/out: No such file or directory\n");
        EXPECT_EQ(Added({"folder"}), std::vector<std::string>{});
    }
    ToolRun input = Tool({"compress", "nothing", "out"});
    EXPECT_EQ(input.err, "saverpack: nothing: No such file or directory\n");
    ToolRun folderInput = Tool({"compress", "folder", "out"});
    EXPECT_EQ(folderInput.err, "saverpack: folder: Is a directory\n");
    EXPECT_EQ(Tool({"list", "folder"}).err, "saverpack: folder: Is a directory\n");
}

// Runs the tool with standard output (or error) on a terminal of its own,
// and gives back what the terminal showed.
ToolRun RunOnTerminal(const std::vector<std::string>& args, const fs::path& dir, bool stderrToo,
                      std::string& shown)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    std::string slave = ptsname(master);
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            shown.append(buffer, static_cast<std::size_t>(n));
        }
    });
    // Held open here, so that the terminal stays up until everything the
    // tool drew has been read.
    int held = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ScratchDir io;
    std::string command = "cd " + ShellQuote(dir.string()) + " && " + ShellQuote(SAVERPACK_TOOL);
    for (const std::string& a : args)
        command += " " + ShellQuote(a);
    command += " < /dev/null";
    command += stderrToo ? " > " + ShellQuote((io / "out").string()) + " 2> " + ShellQuote(slave)
                         : " > " + ShellQuote(slave) + " 2> " + ShellQuote((io / "err").string());
    int raw = std::system(command.c_str());
    // The terminal hangs up once every slave is closed: the reader ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(held);
    reader.join();
    close(master);
    return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), ReadFileText(io / "out"),
                   ReadFileText(io / "err")};
}

TEST_F(OutputToolTest, BinaryOutputGoesToATerminalOnlyWhenForced)
{
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        std::string shown;
        ToolRun run = RunOnTerminal(WithOutput(w, "-"), dir_.Path(), false, shown);
        if (w.binary) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err,
                      "saverpack: standard output: is a terminal; binary output is written to a terminal "
                      "only with -f\n");
            EXPECT_EQ(shown, "");
            std::vector<std::string> args = WithOutput(w, "-");
            args.insert(args.begin() + 1, "-f");
            std::string forcedShown;
            EXPECT_EQ(RunOnTerminal(args, dir_.Path(), false, forcedShown).status, 0);
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
        }
        EXPECT_EQ(Added(), std::vector<std::string>{});
    }
}

TEST_F(OutputToolTest, TheProgressBarClearsWhatItDrew)
{
    std::string big = Text((1 << 20) + (1 << 17));
    WriteFileText(dir_ / "big", big);
    ASSERT_EQ(Tool({"compress", "big", "big.rc"}).status, 0);
    // A build whose payload is large: a screensaver and the big text as
    // its data, from the installer program built into the tool.
    WriteFileText(dir_ / "saver.scr", "MZ" + ReadFileText(dir_ / "marked"));
    WriteFileText(dir_ / "m.ini", "[settings]\nSaverFileName = a.scr\nProjectorFileName = p.exe\n"
                                  "[payload]\nsaver = saver.scr\nsaver.storage = stored\ndata = big\n"
                                  "projector = payload\n");
    bool canBuild = Tool({"build", "m.ini", "-o", "probe.exe"}).status == 0;
    fs::remove(dir_ / "probe.exe");
    std::vector<std::vector<std::string>> runs = {{"compress", "big", "out"}, {"decompress", "big.rc", "out"}};
    if (canBuild)
        runs.push_back({"build", "m.ini", "-o", "out"});
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0]);
        std::string shown;
        ToolRun run = RunOnTerminal(args, dir_.Path(), true, shown);
        ASSERT_EQ(run.status, 0);
        // build then says what it wrote, on standard output.
        if (args[0] == "build") {
            EXPECT_EQ(run.out.rfind("out: x86 installer, ", 0), 0u) << run.out;
        }
        // Lines are drawn after a carriage return; the last one clears.
        std::size_t widest = 0;
        std::size_t start = 0;
        std::vector<std::string> lines;
        while ((start = shown.find('\r', start)) != std::string::npos) {
            std::size_t end = shown.find('\r', start + 1);
            lines.push_back(shown.substr(start + 1, end == std::string::npos ? end : end - start - 1));
            start = end == std::string::npos ? shown.size() : end;
        }
        ASSERT_GE(lines.size(), 3u) << shown;
        EXPECT_EQ(lines.back(), "");
        const std::string& blank = lines[lines.size() - 2];
        for (std::size_t i = 0; i + 2 < lines.size(); ++i)
            widest = std::max(widest, lines[i].size());
        EXPECT_EQ(blank, std::string(widest, ' '));
        fs::remove(dir_ / "out");
    }
}

// ---- nothing left behind ----------------------------------------------------

pid_t StartTool(const std::vector<std::string>& args, const fs::path& dir, int stdinFd)
{
    std::vector<std::string> argv = {SAVERPACK_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    posix_spawn(&pid, SAVERPACK_TOOL, &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST_F(OutputToolTest, ASignalMidRunLeavesNoTemporaryFile)
{
    WriteFileText(dir_ / "kept", "the file before");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const char* target : {"new", "kept"}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " writing " + target);
            int feed[2];
            ASSERT_EQ(pipe(feed), 0);
            pid_t pid = StartTool({"scramble", "-", target}, dir_.Path(), feed[0]);
            close(feed[0]);
            // Enough data that the output is under way, then no end to it.
            std::string chunk = Text(300000);
            ASSERT_EQ(write(feed[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
            bool underWay = false;
            for (int i = 0; i < 500 && !underWay; ++i) {
                for (const std::string& name : dir_.Names())
                    underWay = underWay || name.find(".saverpack-") != std::string::npos;
                if (!underWay)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(underWay);
            kill(pid, signal);
            int status = 0;
            waitpid(pid, &status, 0);
            close(feed[1]);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_EQ(Added({"kept"}), std::vector<std::string>{});
            EXPECT_EQ(ReadFileText(dir_ / "kept"), "the file before");
        }
    }
}

// Runs a shell pipeline in the folder with TMPDIR set to a folder of its
// own; gives the first command's exit status and the temporary folder's
// names after it.
int RunPipeline(const std::string& pipeline, const fs::path& dir, std::vector<std::string>& leftInTemp)
{
    ScratchDir temp;
    std::string tool = ShellQuote(SAVERPACK_TOOL);
    std::string command = "cd " + ShellQuote(dir.string()) + " && export TMPDIR=" + ShellQuote(temp.Path().string()) +
                          " && " + std::regex_replace(pipeline, std::regex("TOOL"), tool) +
                          "; exit ${PIPESTATUS[0]}";
    int raw = std::system(("bash -c " + ShellQuote(command)).c_str());
    leftInTemp = temp.Names();
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

TEST_F(OutputToolTest, AClosedPipeEndsTheRunQuietlyLeavingNothing)
{
    const char* pipelines[] = {
        "TOOL decompress data.rc - | head -c 10 > /dev/null",
        "TOOL decompress - - < data.rc | head -c 10 > /dev/null",
        "TOOL scramble - - < data | head -c 10 > /dev/null",
        "TOOL compress -f - - < data | head -c 10 > /dev/null",
        "TOOL extract a.glue A | head -c 10 > /dev/null",
        "TOOL create -f - A=data | head -c 10 > /dev/null",
    };
    std::string big = Text(1 << 20);
    WriteFileText(dir_ / "data", big);
    ASSERT_EQ(Tool({"compress", "data", "data.rc"}).status, 0);
    ASSERT_EQ(Tool({"create", "a.glue", "A=data"}).status, 0);
    for (const char* pipeline : pipelines) {
        SCOPED_TRACE(pipeline);
        std::vector<std::string> left;
        int status = RunPipeline(pipeline, dir_.Path(), left);
        EXPECT_EQ(status, 128 + SIGPIPE);
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_EQ(Added(), std::vector<std::string>{});
    }
    // The decompressed bytes go out as they are made, not gathered whole
    // first: the first ones arrive while the tool is still writing.
    std::vector<std::string> left;
    EXPECT_EQ(RunPipeline("TOOL decompress data.rc - | head -c 1000 > first", dir_.Path(), left), 128 + SIGPIPE);
    EXPECT_EQ(ReadFileText(dir_ / "first"), big.substr(0, 1000));
}

// ---- every write of standard output counts ----------------------------------

TEST_F(OutputToolTest, AFailedWriteOfStandardOutputFailsEveryCommand)
{
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"--version"},
        {"scramble", "--help"},
        {"list", "a.glue"},
        {"list", "--json", "a.glue"},
        {"verify", "a.glue"},
        {"decompress", "data.rc", "-"},
        {"scramble", "--unscramble", "data", "-"},
        {"compress", "data", "-"},
        {"extract", "a.glue", "A"},
        {"create", "-", "A=data"},
        {"patch", "--payload=payload", "marked", "-"},
        {"patch", "--payload=payload", "marked", "patched"},
    };
    for (const auto& command : commands) {
        std::string line;
        for (const std::string& a : command)
            line += " " + a;
        SCOPED_TRACE(line);
        std::vector<std::string> left;
        int full = RunPipeline("TOOL" + line + " > /dev/full 2> err", dir_.Path(), left);
        EXPECT_EQ(full, 1);
        EXPECT_EQ(ReadFileText(dir_ / "err"), "saverpack: standard output: No space left on device\n");
        EXPECT_EQ(left, std::vector<std::string>{});
        int closed = RunPipeline("TOOL" + line + " >&- 2> err", dir_.Path(), left);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(ReadFileText(dir_ / "err"), "saverpack: standard output: Bad file descriptor\n");
        EXPECT_EQ(left, std::vector<std::string>{});
        EXPECT_EQ(Added({"err"}), std::vector<std::string>{});
    }
}

// ---- a full disk ------------------------------------------------------------

TEST_F(OutputToolTest, AFullFileSystemIsReportedAsSuchAndLeavesNothing)
{
    fs::path small = dir_ / "small";
    fs::create_directory(small);
    if (mount("saverpack-test", small.c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    WriteFileText(small / "kept", "the file before");
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        for (const char* target : {"small/new", "small/kept"}) {
            ToolRun run = Tool(WithOutput(w, target));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, std::string("saverpack: ") + target + ": No space left on device\n");
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(small))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"kept"});
        EXPECT_EQ(ReadFileText(small / "kept"), "the file before");
    }
    umount(small.c_str());
}

// Runs the tool inside this process, so that the host layer's fault
// injection reaches it, with standard output and error going to files.
ToolRun RunInProcess(const std::vector<std::string>& args, const fs::path& dir)
{
    ScratchDir io;
    std::vector<std::string> argv = {"saverpack"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    fs::path was = fs::current_path();
    fs::current_path(dir);
    std::fflush(stdout);
    std::fflush(stderr);
    int savedOut = dup(1);
    int savedErr = dup(2);
    int out = open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    int status = RunSaverpack(static_cast<int>(argv.size()), raw.data());
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    fs::current_path(was);
    return ToolRun{status, ReadFileText(io / "out"), ReadFileText(io / "err")};
}

TEST_F(OutputToolTest, TheHostLayersDiskFullFaultReachesEveryCommand)
{
    for (const Writer& w : Writers()) {
        for (std::size_t room : {std::size_t(0), std::size_t(1000), std::size_t(9000)}) {
            for (const char* target : {"out", "-"}) {
                SCOPED_TRACE(std::string(w.name) + " to " + target + ", room " + std::to_string(room));
                FillDiskAfter(room);
                ToolRun run = RunInProcess(WithOutput(w, target), dir_.Path());
                ResetHostSyscalls();
                EXPECT_EQ(run.status, 1);
                std::string what = std::string(target) == "-" ? "standard output" : target;
                bool staged = std::string(target) == "-" && (std::string(w.name) == "create" ||
                                                            std::string(w.name) == "extract" ||
                                                            std::string(w.name) == "patch");
                if (!staged)
                    EXPECT_EQ(run.err, "saverpack: " + what + ": No space left on device\n");
                else
                    EXPECT_NE(run.err.find(": No space left on device\n"), std::string::npos) << run.err;
                EXPECT_EQ(Added(), std::vector<std::string>{});
            }
        }
    }
    for (const std::vector<std::string>& text : std::vector<std::vector<std::string>>{
             {"list", "a.glue"}, {"verify", "a.glue"}, {"--help"}, {"--version"}}) {
        SCOPED_TRACE(text[0]);
        FillDiskAfter(0);
        ToolRun run = RunInProcess(text, dir_.Path());
        ResetHostSyscalls();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    }
}

// ---- archives cut short -----------------------------------------------------

TEST_F(OutputToolTest, AnArchiveCutShortByAnyLengthIsDamaged)
{
    std::string whole = ReadFileText(dir_ / "a.glue");
    for (std::size_t cut : {1, 39, 40, 41, 80, 120}) {
        SCOPED_TRACE("cut by " + std::to_string(cut));
        WriteFileText(dir_ / "cut.glue", whole.substr(0, whole.size() - cut));
        const std::vector<std::vector<std::string>> commands = {
            {"verify", "cut.glue"},           {"list", "cut.glue"},
            {"list", "--json", "cut.glue"},   {"extract", "cut.glue", "A", "-o", "out"},
            {"extract", "cut.glue", "A"},     {"extract", "cut.glue", "--all", "-C", "all"},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0] + " " + command[1]);
            ToolRun run = Tool(command);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind("saverpack: cut.glue: ", 0), 0u) << run.err;
            EXPECT_EQ(run.err.find("sound"), std::string::npos) << run.err;
            std::error_code ignored;
            fs::remove(dir_ / "all", ignored);
            EXPECT_EQ(Added({"cut.glue"}), std::vector<std::string>{});
        }
    }
}

// ---- the command line ---------------------------------------------------------

TEST_F(OutputToolTest, NumbersAreDecimalOrHexAndNothingElse)
{
    struct Case {
        const char* option;
        const char* listed;  // the storage list shows; null: refused
    };
    const Case cases[] = {
        {"--xor=10", "xor 10"},  {"--xor=010", "xor 10"}, {"--xor=0x10", "xor 16"}, {"--xor=0XfF", "xor 255"},
        {"--xor=255", "xor 255"}, {"--xor=1", "xor 1"},   {"--xor= 5", nullptr},    {"--xor=5 ", nullptr},
        {"--xor=+5", nullptr},    {"--xor=-1", nullptr},  {"--xor=0", nullptr},     {"--xor=256", nullptr},
        {"--xor=0x", nullptr},    {"--xor=", nullptr},    {"--xor=1e2", nullptr},   {"--xor=0x1g", nullptr},
        {"--xor=99999999999999999999", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ToolRun run = Tool({"create", "x.glue", c.option, "A=data"});
        if (c.listed == nullptr) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find("decimal or 0x hex"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(dir_ / "x.glue"));
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(Tool({"list", "x.glue"}).out.find(c.listed), std::string::npos);
        fs::remove(dir_ / "x.glue");
    }
    ToolRun longKey = Tool({"scramble", "--key=0123456789A", "data", "out"});
    EXPECT_EQ(longKey.status, 2);
    EXPECT_NE(longKey.err.find("the key has 11 bytes; the scrambler takes at most 10"), std::string::npos)
        << longKey.err;
    EXPECT_EQ(Tool({"scramble", "--key=0123456789", "data", "out"}).status, 0);
}

TEST_F(OutputToolTest, TwoDashesEndTheOptions)
{
    WriteFileText(dir_ / "-in", "data that starts with a dash");
    EXPECT_EQ(Tool({"scramble", "--", "-in", "-out"}).status, 0);
    EXPECT_EQ(Tool({"scramble", "--unscramble", "--", "-out", "-back"}).status, 0);
    EXPECT_EQ(ReadFileText(dir_ / "-back"), "data that starts with a dash");
    EXPECT_EQ(Tool({"compress", "--", "-in", "-c"}).status, 0);
    EXPECT_EQ(Tool({"decompress", "-f", "--", "-c", "-d"}).status, 0);
    EXPECT_EQ(ReadFileText(dir_ / "-d"), "data that starts with a dash");
    EXPECT_EQ(Tool({"create", "--", "-a.glue", "--x=-in"}).status, 0);
    EXPECT_NE(Tool({"list", "--", "-a.glue"}).out.find("--x"), std::string::npos);
    EXPECT_EQ(Tool({"extract", "--", "-a.glue", "--x", "-o"}).status, 2);  // -o after -- is an operand
    EXPECT_EQ(Tool({"extract", "-o", "-e", "--", "-a.glue", "--x"}).status, 0);
    EXPECT_EQ(ReadFileText(dir_ / "-e"), "data that starts with a dash");
    // --help after "--" is an operand, not a request for help.
    EXPECT_EQ(Tool({"verify", "--", "--help"}).err, "saverpack: --help: No such file or directory\n");
    // Before "--", an unknown option is still a usage error.
    EXPECT_EQ(Tool({"scramble", "-x", "--", "-in", "out"}).status, 2);
}

TEST(ToolHelp, HelpAndReadmeDescribeTheSameCommandsAndOptions)
{
    ToolRun help = RunTool({"--help"});
    ASSERT_EQ(help.status, 0);
    std::string readme = ReadFileText(std::string(SAVERPACK_SOURCE_DIR) + "/README.md");
    std::size_t toolSection = readme.find("## The tool");
    ASSERT_NE(toolSection, std::string::npos);
    readme = readme.substr(toolSection);
    // Every command of --help has its synopsis in the README, and the
    // README's synopsis has no command that --help does not know.
    std::regex usage("\n {13}saverpack (\\w+) ");
    std::size_t helpCommands = 0;
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), usage); it != std::sregex_iterator();
         ++it) {
        ++helpCommands;
        EXPECT_NE(readme.find("\n    saverpack " + std::string((*it)[1]) + " "), std::string::npos) << (*it)[1];
    }
    std::regex synopsis("\n    saverpack (\\w+) ");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), synopsis); it != std::sregex_iterator();
         ++it)
        EXPECT_NE(help.out.find("saverpack " + std::string((*it)[1]) + " "), std::string::npos) << (*it)[1];
    EXPECT_EQ(helpCommands, 12u);
    for (const char* word : {"-f", "--force", "--keep-marker", "--store-offset", "--scramble", "--json", "--",
                             "--stub", "--answers", "--keep", "--cert", "--key", "--timestamp",
                             "create -", "exit status", "0 success", "1 failure or damaged input",
                             "2 a wrong command line"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
        EXPECT_NE(readme.find(word), std::string::npos) << word;
    }
}

}  // namespace
