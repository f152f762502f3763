// The one way every command writes an output, and the inputs that need a
// file of their own.
//
// An output named on the command line is written as follows:
// - a new or regular file: under a temporary name beside it, renamed over
//   it only once the command has succeeded; an existing file keeps its
//   permission bits (and owner and group, where the system allows). A file
//   this user may not write is refused, as writing it in place would be.
//   A file with other hard links is refused unless forced (-f), since
//   replacing it would part it from its other names; forced, it is
//   replaced and the other names keep the old content.
// - a symbolic link: followed to the file it names, which is replaced as
//   above; the link itself stays.
// - a device, FIFO or socket: opened and written in place, never replaced.
// - "-": standard output. Binary output goes to a terminal only when
//   forced.
// - a folder: refused.
// A temporary file is removed again when the command fails, and when the
// process is interrupted (see RemoveTemporariesNow).
#pragma once

#include "platform/win32.h"

#include <string>

enum class OutputWay { Replace, InPlace, Standard };

// What the bytes of an output are: binary bytes (compressed streams,
// archives, scrambled files) are not written to a terminal unless forced.
enum class OutputData { Binary, Restored };

class OutputFile {
public:
    // Decides how target is written; throws ToolError when it cannot be.
    OutputFile(const std::string& target, OutputData data, bool force);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A handle to write the output through: the temporary file, the device
    // or standard output. Throws ToolError when it does not open.
    HANDLE Open();

    // Like Open, but for a device and standard output a handle to a
    // temporary file in the system's temporary folder that Commit copies
    // out: for outputs that must be whole before the first byte leaves.
    HANDLE OpenStaged();

    // A path for library calls that create the file themselves: the
    // temporary file, or for a device and standard output a temporary file
    // in the system's temporary folder that Commit copies out.
    const std::string& Path();

    // Puts the output into place. Throws ToolError when that fails.
    void Commit();

    const std::string& Name() const { return name_; }
    OutputWay Way() const { return way_; }

private:
    void Close();
    void Discard();

    std::string name_;     // as given on the command line
    std::string target_;   // the file written: symbolic links followed
    std::string temporary_;
    int slot_ = -1;        // the temporary file's place in the list of pending ones
    OutputWay way_ = OutputWay::Replace;
    bool existed_ = false;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool staging_ = false;  // handle_ is the temporary file of a device or standard output
};

// A file path for an input named on the command line. Standard input ("-")
// and inputs that are not regular files (a FIFO, a device) are first copied
// to a temporary file, removed again on destruction, so that the commands
// can measure and re-read them.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int slot_ = -1;
};

// A temporary name in the system's temporary folder.
std::string TemporaryInSystemFolder();

// Removes every temporary file of the run; called from the interrupt
// handler (see CatchInterrupts).
void RemoveTemporariesNow();

// Copies every byte from one handle to another; what and the system's
// reason in a ToolError when a read or write fails.
void CopyHandle(HANDLE from, const std::string& fromName, HANDLE to, const std::string& toName);

// Opens path for reading (sharing reading and writing); shown as name in
// errors. Throws ToolError when it does not open.
HANDLE OpenForReading(const std::string& path, const std::string& name);

// A progress bar on standard error for large work on a terminal:
// "saverpack: VERB [#####.....]  NN%", redrawn when the percentage changes
// and cleared by ClearProgress. Work of less than LARGE_WORK bytes, or
// standard error that is no terminal, shows none.
struct TerminalProgress {
    const char* verb = "";
    double total = 0;
    double done = 0;
    bool shown = false;  // whether this work shows a bar at all
    int percent = -1;    // the percentage on the screen
    int drawn = 0;       // characters of the line on the screen
};

constexpr double LARGE_WORK = 1 << 20;

// A bar for total bytes of work, shown only where it should be.
TerminalProgress StartProgress(const char* verb, double total);
// Redraws bar with bar.done as it now stands.
void DrawProgress(TerminalProgress& bar);
// Clears the bar's line, so that what follows is written on a clean line.
void ClearProgress(TerminalProgress& bar);
