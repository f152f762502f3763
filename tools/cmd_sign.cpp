// saverpack sign: gives an installer file an Authenticode signature with
// osslsigncode (tools/signing.h). osslsigncode writes a temporary file
// beside the target, which replaces the target only once its archive has
// been read back, so on any failure the unsigned file is left as it was.
#include "platform/tool_stdio.h"
#include "platform/win32.h"
#include "tools/commands.h"
#include "tools/output.h"
#include "tools/signing.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Takes "--name VALUE" or "--name=VALUE" out of args when present.
bool TakeOptionValue(Args& args, const std::string& name, std::string& value)
{
    return TakeValueOption(args, name, value) || TakeSeparateValue(args, "--" + name, value);
}

}  // namespace

int RunSign(Args& args)
{
    SigningKeys keys;
    std::string refused;
    bool force = TakeForce(args);
    bool hasCert = TakeOptionValue(args, "cert", keys.cert);
    bool hasKey = TakeOptionValue(args, "key", keys.key);
    bool hasPkcs12 = TakeOptionValue(args, "pkcs12", keys.pkcs12);
    bool hasPasswordFile = TakeOptionValue(args, "password-file", keys.passwordFile);
    bool hasPasswordEnv = TakeOptionValue(args, "password-env", keys.passwordEnv);
    TakeOptionValue(args, "timestamp", keys.timestamp);
    if (TakeOptionValue(args, "password", refused) || TakeOptionValue(args, "pass", refused))
        throw UsageError{"a password is never given on the command line, where a process list shows it: "
                         "use --password-file FILE or --password-env NAME"};
    ExpectOperands(args, 1, 1);
    if (hasPkcs12 && (hasCert || hasKey))
        throw UsageError{"give --pkcs12 FILE, or --cert CERT and --key KEY, not both"};
    if (!hasPkcs12 && (!hasCert || !hasKey))
        throw UsageError{"sign needs --cert CERT and --key KEY, or --pkcs12 FILE"};
    if (hasPasswordFile && hasPasswordEnv)
        throw UsageError{"give --password-file or --password-env, not both"};
    const std::string target = args[0];
    if (target == "-")
        throw UsageError{"sign replaces a file: give its name, not '-'"};
    std::error_code error;
    if (!fs::is_regular_file(target, error))
        throw ToolError{target, fs::exists(target, error) ? "not a regular file"
                                                          : SystemErrorText(ERROR_FILE_NOT_FOUND)};

    // The signed file replaces the unsigned one keeping its permissions
    // (and, through a symbolic link, the link).
    OutputFile output(target, OutputData::Binary, force);
    int records = SignInstallerFile(target, output.Path(), keys, target);
    output.Commit();
    Printf("%s: signed; its archive (%d entries) reads and restores\n", target.c_str(), records);
    return 0;
}
