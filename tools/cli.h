// Shared plumbing of the saverpack commands: errors, arguments, numbers
// and standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytes of a file, whole.
using ByteVector = std::vector<std::uint8_t>;

// A failure of the command: printed as "saverpack: <what>: <why>", exit 1.
struct ToolError {
    std::string what;
    std::string why;
};

// A wrong command line: printed with the command's usage line, exit 2.
struct UsageError {
    std::string message;
};

// Exit statuses, the same for every command.
constexpr int EXIT_SOUND = 0;    // done; the input was sound
constexpr int EXIT_FAILED = 1;   // failed, or the input is damaged
constexpr int EXIT_USAGE = 2;    // a wrong command line

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    int (*run)(Args& args);
    const char* usage;    // the arguments after "saverpack <name>"
    const char* summary;  // one line for --help
};

// Options come before a "--" argument; everything after it is an operand,
// even when it starts with "-".
//
// Takes "--name=VALUE" out of args when present; returns whether it was.
bool TakeValueOption(Args& args, const std::string& name, std::string& value);
// Takes "--name" out of args when present; returns whether it was.
bool TakeFlag(Args& args, const std::string& name);
// Takes "-f" / "--force" out of args when present; returns whether it was.
bool TakeForce(Args& args);
// Takes "OPTION VALUE" (two arguments) out of args when present.
bool TakeSeparateValue(Args& args, const std::string& option, std::string& value);
// Fails with a usage error when an unknown option is left (anything before
// "--" that starts with "-" and is not "-" itself), or when the count of the
// operands is outside [least, most]. Takes the "--" out of args.
void ExpectOperands(Args& args, std::size_t least, std::size_t most);

// A number as the command line gives it: decimal digits, or 0x and hex
// digits; nothing else (no sign, no spaces, no octal). False when text is
// not one or does not fit in 32 bits.
bool ParseNumber(const std::string& text, std::uint32_t& value);

// The whole content of a file, or of standard input for "-".
ByteVector ReadWholeInput(const std::string& path);

// The system's words for errno.
std::string DescribeErrno();

// Brings the archive module back to its initial state for the life of a
// command, and again when the command ends, however it ends.
struct ArchiveModuleScope {
    ArchiveModuleScope();
    ~ArchiveModuleScope();
    ArchiveModuleScope(const ArchiveModuleScope&) = delete;
    ArchiveModuleScope& operator=(const ArchiveModuleScope&) = delete;
};

// Whether two names are equal with the ASCII letters A to Z compared
// without regard to case, every other byte exactly (the archive's rule).
bool SameNameNoCase(const std::string& a, const std::string& b);

// text as a JSON string. Text is 8-bit ANSI: each byte outside printable
// ASCII stands for the code point of its value and is written as \u00NN.
std::string JsonString(const std::string& text);

// True when the archive module's last failure was a write that came up
// short or a file that could not be created: a fault of the output, not of
// the input.
bool OutputFailed();

// The archive module's reason for its last failure, in its words; for a
// file that did not open, or a fault of the output, the system's words.
std::string FailureReason();

// Writes text to standard output at once. A write that fails (a full disk,
// a closed output) throws ToolError for "standard output" with the
// system's reason.
void Print(const std::string& text);
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
