// saverpack sign: gives an installer file an Authenticode signature with
// osslsigncode (tools/signing.h). osslsigncode writes a temporary file
// beside the target, which replaces the target only once its archive has
// been read back, so on any failure the unsigned file is left as it was.
#include "tools/commands.h"
#include "tools/signing.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Takes "--name VALUE" or "--name=VALUE" out of args when present.
bool TakeOptionValue(Args& args, const std::string& name, std::string& value)
{
    if (TakeValueOption(args, name, value))
        return true;
    std::string option = "--" + name;
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it != option)
            continue;
        if (it + 1 == args.end())
            throw UsageError{option + " needs a value"};
        value = *(it + 1);
        args.erase(it, it + 2);
        return true;
    }
    return false;
}

}  // namespace

int RunSign(Args& args)
{
    SigningKeys keys;
    bool hasCert = TakeOptionValue(args, "cert", keys.cert);
    bool hasKey = TakeOptionValue(args, "key", keys.key);
    TakeOptionValue(args, "timestamp", keys.timestamp);
    ExpectOperands(args, 1, 1);
    if (!hasCert || !hasKey)
        throw UsageError{"sign needs --cert CERT and --key KEY"};
    const std::string target = args[0];
    if (target == "-")
        throw UsageError{"sign replaces a file: give its name, not '-'"};
    std::error_code error;
    if (!fs::is_regular_file(target, error))
        throw ToolError{target, fs::exists(target, error) ? "not a regular file" : "no such file"};

    OutputFile output(target);
    int records = SignInstallerFile(target, output.Path(), keys, target);
    // The signed file takes the unsigned one's permissions.
    fs::permissions(output.Path(), fs::status(target, error).permissions(), error);
    output.Commit();
    std::printf("%s: signed; its archive (%d entries) reads and restores\n", target.c_str(), records);
    return 0;
}
