#include "tools/output.h"

#include "platform/tool_stdio.h"
#include "tools/cli.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The temporary files of the run, for the interrupt handler: it may only
// read these pointers, so they point into strings that outlive their
// entry here.
constexpr int PENDING_SLOTS = 64;
std::atomic<const char*> Pending[PENDING_SLOTS];

int RememberTemporary(const std::string& path)
{
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        const char* expected = nullptr;
        if (Pending[i].compare_exchange_strong(expected, path.c_str()))
            return i;
    }
    throw ToolError{path, "too many temporary files at once"};
}

void ForgetTemporary(int& slot)
{
    if (slot >= 0)
        Pending[slot].store(nullptr);
    slot = -1;
}

std::atomic<int> TemporaryCounter{0};

std::string TemporaryNameBeside(const fs::path& target)
{
    fs::path folder = target.parent_path();
    std::string name(".");
    name += target.filename().string();
    name += ".saverpack-";
    name += std::to_string(CurrentProcessId());
    name += '-';
    name += std::to_string(TemporaryCounter++);
    name += ".tmp";
    return (folder.empty() ? fs::path(name) : folder / name).string();
}

// Temporary files are opened letting others delete them: on Windows the
// interrupt handler can then remove a file that is still open.
constexpr DWORD TEMPORARY_SHARING = FILE_SHARE_DELETE;

std::string ErrorText(std::errc error)
{
    return std::make_error_code(error).message();
}

// Follows symbolic links from path to the file they name (which need not
// exist yet). Throws ToolError for a loop.
fs::path FollowLinks(const std::string& name)
{
    fs::path path = name;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code error;
        fs::file_status status = fs::symlink_status(path, error);
        if (error && status.type() != fs::file_type::not_found)
            throw ToolError{name, error.message()};
        if (status.type() != fs::file_type::symlink)
            return path;
        fs::path next = fs::read_symlink(path, error);
        if (error)
            throw ToolError{name, error.message()};
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    throw ToolError{name, ErrorText(std::errc::too_many_symbolic_link_levels)};
}


}  // namespace

std::string TemporaryInSystemFolder()
{
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error);
    if (error)
        folder = ".";
    return TemporaryNameBeside(folder / "stdio");
}

void RemoveTemporariesNow()
{
    for (auto& pending : Pending) {
        const char* path = pending.load();
        if (path != nullptr)
            RemoveFileNow(path);
    }
}

HANDLE OpenForReading(const std::string& path, const std::string& name)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::error_code error;
        if (fs::is_directory(path, error))
            throw ToolError{name, ErrorText(std::errc::is_a_directory)};
        throw ToolError{name, SystemErrorText(GetLastError())};
    }
    return file;
}

void CopyHandle(HANDLE from, const std::string& fromName, HANDLE to, const std::string& toName)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got == 0)
            throw ToolError{fromName, SystemErrorText(GetLastError())};
        if (got == 0)
            return;
        DWORD put = 0;
        if (!WriteFile(to, buffer.data(), got, &put, nullptr) || put != got)
            throw ToolError{toName, SystemErrorText(GetLastError())};
    }
}

OutputFile::OutputFile(const std::string& target, OutputData data, bool force) : name_(target)
{
    if (target == "-") {
        way_ = OutputWay::Standard;
        if (data == OutputData::Binary && !force && StdoutIsTerminal())
            throw ToolError{"standard output",
                            "is a terminal; binary output is written to a terminal only with -f"};
        return;
    }
    fs::path path = FollowLinks(target);
    target_ = path.string();
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    switch (status.type()) {
    case fs::file_type::not_found: {
        fs::path folder = path.parent_path();
        if (!folder.empty()) {
            fs::file_status where = fs::status(folder, error);
            if (where.type() == fs::file_type::not_found)
                throw ToolError{target, ErrorText(std::errc::no_such_file_or_directory)};
            if (where.type() != fs::file_type::directory)
                throw ToolError{target, ErrorText(std::errc::not_a_directory)};
        }
        break;
    }
    case fs::file_type::directory:
        throw ToolError{target, ErrorText(std::errc::is_a_directory)};
    case fs::file_type::regular: {
        existed_ = true;
        if (!MayWriteFile(target_))
            throw ToolError{target, ErrorText(std::errc::permission_denied)};
        std::uintmax_t links = fs::hard_link_count(path, error);
        if (!error && links > 1 && !force)
            throw ToolError{target, "has " + std::to_string(links - 1) +
                                        " other hard link(s); not replaced, which would part it from "
                                        "them (-f replaces it; the other names keep the old content)"};
        break;
    }
    case fs::file_type::unknown:
    case fs::file_type::none:
        throw ToolError{target, error ? error.message() : ErrorText(std::errc::io_error)};
    default:
        // A device, FIFO or socket: written in place, never replaced.
        way_ = OutputWay::InPlace;
        return;
    }
    way_ = OutputWay::Replace;
    temporary_ = TemporaryNameBeside(path);
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Close()
{
    if (handle_ != INVALID_HANDLE_VALUE && (staging_ || way_ != OutputWay::Standard))
        CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    staging_ = false;
}

void OutputFile::Discard()
{
    Close();
    if (slot_ >= 0) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        ForgetTemporary(slot_);
    }
}

const std::string& OutputFile::Path()
{
    if (way_ != OutputWay::Replace && temporary_.empty())
        temporary_ = TemporaryInSystemFolder();
    if (slot_ < 0)
        slot_ = RememberTemporary(temporary_);
    return temporary_;
}

HANDLE OutputFile::Open()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        return handle_;
    switch (way_) {
    case OutputWay::Standard:
        handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
        if (handle_ == nullptr)
            handle_ = INVALID_HANDLE_VALUE;
        if (handle_ == INVALID_HANDLE_VALUE)
            throw ToolError{"standard output", SystemErrorText(ERROR_INVALID_HANDLE)};
        return handle_;
    case OutputWay::InPlace:
        handle_ = CreateFileA(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        break;
    case OutputWay::Replace:
        Path();
        handle_ = CreateFileA(temporary_.c_str(), GENERIC_WRITE, TEMPORARY_SHARING, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        break;
    }
    if (handle_ == INVALID_HANDLE_VALUE)
        throw ToolError{name_, SystemErrorText(GetLastError())};
    return handle_;
}

HANDLE OutputFile::OpenStaged()
{
    if (way_ == OutputWay::Replace)
        return Open();
    if (handle_ != INVALID_HANDLE_VALUE)
        return handle_;
    Path();
    handle_ = CreateFileA(temporary_.c_str(), GENERIC_WRITE, TEMPORARY_SHARING, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
        throw ToolError{temporary_, SystemErrorText(GetLastError())};
    staging_ = true;
    return handle_;
}

void OutputFile::Commit()
{
    if (way_ == OutputWay::Replace) {
        Close();
        std::error_code error;
        if (existed_) {
            fs::permissions(temporary_, fs::status(target_, error).permissions(), error);
            if (error)
                throw ToolError{name_, error.message()};
            KeepOwner(target_, temporary_);
        }
        fs::rename(temporary_, target_, error);
        if (error)
            throw ToolError{name_, error.message()};
        ForgetTemporary(slot_);
        return;
    }
    if (slot_ >= 0) {
        // Made whole in a file of its own first: copied out now.
        Close();
        HANDLE staged = OpenForReading(temporary_, name_);
        try {
            CopyHandle(staged, name_, Open(), way_ == OutputWay::Standard ? "standard output" : name_);
        } catch (...) {
            CloseHandle(staged);
            throw;
        }
        CloseHandle(staged);
    }
    Discard();
}

InputFile::InputFile(const std::string& path) : path_(path)
{
    HANDLE from = INVALID_HANDLE_VALUE;
    if (path == "-") {
        from = GetStdHandle(STD_INPUT_HANDLE);
        if (from == nullptr || from == INVALID_HANDLE_VALUE)
            throw ToolError{"standard input", SystemErrorText(ERROR_INVALID_HANDLE)};
    } else {
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (status.type() == fs::file_type::directory)
            throw ToolError{path, ErrorText(std::errc::is_a_directory)};
        if (error || status.type() == fs::file_type::regular)
            return;  // opened (or refused with the system's reason) by the command
        from = OpenForReading(path, path);
    }
    path_ = TemporaryInSystemFolder();
    slot_ = RememberTemporary(path_);
    std::string name = path == "-" ? "standard input" : path;
    HANDLE to = CreateFileA(path_.c_str(), GENERIC_WRITE, TEMPORARY_SHARING, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (to == INVALID_HANDLE_VALUE) {
        std::string why = SystemErrorText(GetLastError());
        if (path != "-")
            CloseHandle(from);
        ForgetTemporary(slot_);
        throw ToolError{path_, why};
    }
    try {
        CopyHandle(from, name, to, path_);
    } catch (...) {
        CloseHandle(to);
        if (path != "-")
            CloseHandle(from);
        std::error_code ignored;
        fs::remove(path_, ignored);
        ForgetTemporary(slot_);
        throw;
    }
    CloseHandle(to);
    if (path != "-")
        CloseHandle(from);
}

InputFile::~InputFile()
{
    if (slot_ >= 0) {
        std::error_code ignored;
        fs::remove(path_, ignored);
        ForgetTemporary(slot_);
    }
}

TerminalProgress StartProgress(const char* verb, double total)
{
    TerminalProgress bar;
    bar.verb = verb;
    bar.total = total;
    bar.shown = StderrIsTerminal() && total >= LARGE_WORK;
    return bar;
}

void DrawProgress(TerminalProgress& bar)
{
    if (!bar.shown)
        return;
    int percent = bar.total > 0 ? static_cast<int>(100.0 * bar.done / bar.total) : 100;
    if (percent > 100)
        percent = 100;
    if (percent == bar.percent)
        return;
    bar.percent = percent;
    char line[40];
    int filled = percent * 30 / 100;
    for (int i = 0; i < 30; ++i)
        line[i] = i < filled ? '#' : '.';
    line[30] = '\0';
    int length = std::fprintf(stderr, "\rsaverpack: %s [%s] %3d%%", bar.verb, line, percent);
    if (length > 1 && length - 1 > bar.drawn)
        bar.drawn = length - 1;
    std::fflush(stderr);
}

void ClearProgress(TerminalProgress& bar)
{
    if (bar.shown && bar.drawn > 0)
        std::fprintf(stderr, "\r%*s\r", bar.drawn, "");
    bar.drawn = 0;
    bar.percent = -1;
}
