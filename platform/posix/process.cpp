// Starting programs and file locks on a POSIX host: posix_spawn, waitpid
// and flock.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr long POLL_NANOSECONDS = 20 * 1000 * 1000;
// A program told to end gets this long before it is killed.
constexpr int GRACE_SECONDS = 5;

// The process group of the program RunProgramWith waits for; 0: none.
volatile std::sig_atomic_t RunningGroup = 0;

int StatusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The environment of this process with the changes applied, in one list
// whose texts the caller keeps alive.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e)
        entries.emplace_back(*e);
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(entries, [&](const std::string& entry) {
            return entry.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos)
            entries.push_back(change);
    }
    return entries;
}

std::vector<char*> Pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for child for at most seconds (0: for good); true when it ended,
// its status in status.
bool WaitFor(pid_t child, int seconds, int& status)
{
    if (seconds == 0) {
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR)
                return true;
        }
        return true;
    }
    const long long polls = static_cast<long long>(seconds) * 1000000000LL / POLL_NANOSECONDS;
    for (long long i = 0; i <= polls; ++i) {
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR))
            return true;
        timespec pause{0, POLL_NANOSECONDS};
        nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace

std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

int RunProgram(const std::string& path, const std::vector<std::string>& argv,
               const std::string& outputPath)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    int failed = posix_spawn(&child, path.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int RunProgramWith(const ProgramStart& start)
{
    std::vector<std::string> environment = ChangedEnvironment(start.environment);
    std::vector<char*> args = Pointers(start.argv);
    std::vector<char*> envp = Pointers(environment);
    const char* output = start.outputPath.empty() ? "/dev/null" : start.outputPath.c_str();
    const char* error = start.errorPath.empty() ? "/dev/null" : start.errorPath.c_str();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!start.errorPath.empty() && start.errorPath == start.outputPath)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, error, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!start.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
    // A group of its own, so that the end of its time ends what it
    // started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    int failed = posix_spawn(&child, start.path.c_str(), &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return PROGRAM_NOT_STARTED;
    int status = 0;
    RunningGroup = child;
    bool ended = WaitFor(child, start.timeLimitSeconds, status);
    RunningGroup = 0;
    if (ended)
        return StatusOf(status);
    kill(-child, SIGTERM);
    if (!WaitFor(child, GRACE_SECONDS, status)) {
        kill(-child, SIGKILL);
        WaitFor(child, 0, status);
    }
    return PROGRAM_TIMED_OUT;
}

void EndRunningProgramNow()
{
    pid_t group = RunningGroup;
    if (group > 0)
        kill(-group, SIGKILL);
}

bool WithFileLock(const std::string& path, const std::function<void()>& work)
{
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    int locked = 0;
    while ((locked = flock(file, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        close(file);
        return false;
    }
    struct Release {
        int file;
        ~Release() { close(file); }
    } release{file};
    work();
    return true;
}
