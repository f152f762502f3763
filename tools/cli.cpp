/*
 * Helpers shared by the saverpack commands: they scan and consume the command line, parse numbers,
 * read whole inputs, write to standard output, turn the archive module's failure state into text,
 * and escape strings for JSON. The Take functions remove the options they recognise from the Args
 * vector. ExpectOperands then rejects any option left over and strips the "--", so after it args
 * holds only operands. FailureReason reads the module's ArchiveReason and the thread's last system
 * error, so it must run straight after the failing call, before another system call can change
 * GetLastError.
 */
#include "tools/cli.h"

#include "archive/archive.h"
#include "archive/failure.h"
#include "base/text.h"
#include "codec/stream.h"
#include "platform/tool_stdio.h"
#include "platform/win32.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The arguments that can be options: those before the first "--".
Args::iterator OptionsEnd(Args& args)
{
    // std::find gives end() when there is no "--", so then every argument counts as a possible
    // option.
    return std::find(args.begin(), args.end(), "--");
}

}  // namespace

std::string DescribeErrno()
{
    return std::strerror(errno);
}

bool TakeValueOption(Args& args, const std::string& name, std::string& value)
{
    std::string prefix = "--" + name + "=";
    auto end = OptionsEnd(args);
    // rfind(prefix, 0) == 0 is a prefix test. Only the first match is taken, so a repeated
    // "--name=" stays in args and ExpectOperands later rejects it as an unknown option.
    auto found = std::find_if(args.begin(), end, [&](const std::string& a) { return a.rfind(prefix, 0) == 0; });
    if (found == end)
        return false;
    value = found->substr(prefix.size());
    args.erase(found);
    return true;
}

bool TakeFlag(Args& args, const std::string& name)
{
    auto end = OptionsEnd(args);
    // As with value options, a repeated flag is left behind for ExpectOperands to refuse.
    auto found = std::find(args.begin(), end, "--" + name);
    if (found == end)
        return false;
    args.erase(found);
    return true;
}

bool TakeForce(Args& args)
{
    bool force = false;
    for (;;) {
        // end is found again on every round because erase invalidates the iterator; each repeat of
        // -f or --force is removed.
        auto end = OptionsEnd(args);
        auto found = std::find_if(args.begin(), end, [](const std::string& a) { return a == "-f" || a == "--force"; });
        if (found == end)
            return force;
        args.erase(found);
        force = true;
    }
}

bool TakeSeparateValue(Args& args, const std::string& option, std::string& value)
{
    auto end = OptionsEnd(args);
    auto found = std::find(args.begin(), end, option);
    if (found == end)
        return false;
    // A missing value or a following "--" is refused, but a value starting with "-" is accepted:
    // "-o -x" gives the value "-x".
    if (found + 1 == args.end() || *(found + 1) == "--")
        throw UsageError{option + " needs a value"};
    value = *(found + 1);
    args.erase(found, found + 2);
    return true;
}

void ExpectOperands(Args& args, std::size_t least, std::size_t most)
{
    auto end = OptionsEnd(args);
    for (auto a = args.begin(); a != end; ++a) {
        // Size above 1 keeps a lone "-" (standard input) as an operand.
        if (a->size() > 1 && (*a)[0] == '-')
            throw UsageError{"unknown option '" + *a + "'"};
    }
    // Only the "--" itself is erased; the operands after it move up in its place.
    if (end != args.end())
        args.erase(end);
    if (args.size() < least)
        throw UsageError{"missing operand"};
    if (args.size() > most)
        throw UsageError{"too many operands"};
}

bool ParseNumber(const std::string& text, std::uint32_t& value)
{
    // "0x" alone is not taken as hex: size 2 fails the test, so the 'x' is then read as a bad
    // decimal digit and the result is false.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::size_t start = hex ? 2 : 0;
    if (text.size() == start)
        return false;
    std::uint64_t number = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return false;
        number = number * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Checking after each digit keeps the 64-bit sum from overflowing: at most
        // 0xFFFFFFFF*16+15. For example, "4294967296" fails on its last digit.
        if (number > 0xFFFFFFFFu)
            return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

std::vector<std::uint8_t> ReadWholeInput(const std::string& path)
{
    std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        throw ToolError{path, DescribeErrno()};
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        data.insert(data.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        // A short read means either end of file or an error; ferror below tells which.
        if (n < buffer.size())
            break;
    }
    bool failed = std::ferror(in) != 0;
    // errno is saved before fclose can overwrite it.
    int error = errno;
    if (in != stdin)
        std::fclose(in);
    if (failed)
        throw ToolError{path, std::strerror(error)};
    return data;
}

void Print(const std::string& text)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD put = 0;
    // Empty text returns before the handle is checked, so it never throws.
    if (text.empty())
        return;
    if (out == INVALID_HANDLE_VALUE || out == nullptr)
        throw ToolError{"standard output", SystemErrorText(ERROR_INVALID_HANDLE)};
    if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) ||
        put != static_cast<DWORD>(text.size()))
        throw ToolError{"standard output", SystemErrorText(GetLastError())};
}

void Printf(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // vsnprintf consumes args, so a copy is kept for the second pass that writes the text; a
    // negative length (an encoding error) prints nothing.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    Print(text);
}

bool OutputFailed()
{
    // Compression and decompression failures count as output faults only when the stream failed on
    // a write.
    return ArchiveReason.kind == ARCHIVE_FAIL_CREATE || ArchiveReason.kind == ARCHIVE_FAIL_WRITE ||
           ((ArchiveReason.kind == ARCHIVE_FAIL_COMPRESS || ArchiveReason.kind == ARCHIVE_FAIL_DECOMPRESS) &&
            StreamReason.kind == STREAM_FAIL_WRITE);
}

std::string FailureReason()
{
    if (ArchiveReason.kind == ARCHIVE_FAIL_OPEN || OutputFailed())
        return SystemErrorText(GetLastError());
    char why[240];
    ArchiveFailureText(ArchiveReason, why, sizeof why);
    return why;
}

ArchiveModuleScope::ArchiveModuleScope()
{
    ResetArchiveModule();
}

ArchiveModuleScope::~ArchiveModuleScope()
{
    ResetArchiveModule();
}

bool SameNameNoCase(const std::string& a, const std::string& b)
{
    return CompareNoCase(a.data(), a.size(), b.data(), b.size()) == 0;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    char escape[8];
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}
