// saverpack scramble: runs a file through the keyed scrambler as one stream,
// writing each piece as soon as it is scrambled.
#include "platform/tool_stdio.h"
#include "platform/win32.h"
#include "scrambler/scrambler.h"
#include "tools/commands.h"
#include "tools/file_handle.h"
#include "tools/output.h"

#include <vector>

namespace {

// The scrambler takes the first 10 bytes of a key; a longer key would be
// cut without a word, so it is refused.
constexpr std::size_t SCRAMBLER_KEY_BYTES = 10;

}  // namespace

int RunScramble(Args& args)
{
    std::string key;
    bool keyGiven = TakeValueOption(args, "key", key);
    bool unscramble = TakeFlag(args, "unscramble");
    bool force = TakeForce(args);
    ExpectOperands(args, 2, 2);
    const std::string& inPath = args[0];
    const std::string& outPath = args[1];
    if (key.size() > SCRAMBLER_KEY_BYTES)
        throw UsageError{"--key: the key has " + std::to_string(key.size()) +
                         " bytes; the scrambler takes at most " + std::to_string(SCRAMBLER_KEY_BYTES)};

    FileHandle32 opened;
    HANDLE in = INVALID_HANDLE_VALUE;
    if (inPath == "-") {
        in = GetStdHandle(STD_INPUT_HANDLE);
        if (in == nullptr || in == INVALID_HANDLE_VALUE)
            throw ToolError{"standard input", SystemErrorText(ERROR_INVALID_HANDLE)};
    } else {
        opened.value = OpenForReading(inPath, inPath);
        in = opened.value;
    }
    // Unscrambled bytes are the user's own data; scrambled ones are binary.
    OutputFile output(outPath, unscramble ? OutputData::Restored : OutputData::Binary, force);
    HANDLE out = output.Open();
    std::string outName = output.Way() == OutputWay::Standard ? "standard output" : outPath;
    std::string inName = inPath == "-" ? "standard input" : inPath;

    // The scrambler continues its stream across calls, so the file can go
    // through in pieces.
    ScramblerReset(keyGiven ? key.c_str() : nullptr);
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got == 0)
            throw ToolError{inName, SystemErrorText(GetLastError())};
        if (got == 0)
            break;
        ScrambleBytes(buffer.data(), static_cast<std::int32_t>(got), unscramble ? UNSCRAMBLE : SCRAMBLE);
        DWORD put = 0;
        if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got)
            throw ToolError{outName, SystemErrorText(GetLastError())};
    }
    opened.Close();
    output.Commit();
    return 0;
}
