// Signing an installer file with osslsigncode, and making sure the archive
// inside still reads.
//
// Signing appends a certificate table to the file and records it in the PE
// header (the checksum and the security directory change too). The glue
// archive's directory then no longer ends the file; the reader finds it
// right before the table. SignInstallerFile checks exactly that on the
// signed file before its caller puts it into place: the archive opens
// before the table, where the unsigned file's archive ended, with the same
// records, and every entry restores whole. osslsigncode writes into a file
// of the caller's (a temporary one beside the target), so on any failure
// the unsigned file is left as it was.
#include "tools/signing.h"

#include "archive/archive.h"
#include "platform/process.h"
#include "tools/cli.h"
#include "tools/output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char SIGNING_PROGRAM[] = "osslsigncode";

// What the archive of a file looks like to the reader: its records and
// where it ends.
struct ArchiveView {
    std::vector<std::uint8_t> records;  // the records' 40 bytes, record 0 first
    std::int64_t end = 0;
    bool isSigned = false;
};

// Opens the file at path as the input archive and takes its view, or
// throws what (the name shown) with the reader's reason.
ArchiveView OpenView(const std::string& path, const std::string& what)
{
    EnableFailureLatch(0);
    if (OpenInputArchive(path.c_str()) == INVALID_HANDLE_VALUE) {
        bool none = ArchiveReason.kind == ARCHIVE_FAIL_NO_DIRECTORY ||
                    ArchiveReason.kind == ARCHIVE_FAIL_NO_DIRECTORY_BEFORE_SIGNATURE;
        throw ToolError{what, (none ? "not an installer file: " : "") + FailureReason()};
    }
    ArchiveView view;
    for (std::int32_t k = 0; k < InputEntryCount(); ++k) {
        const std::uint8_t* record = InputEntryRecord(k);
        view.records.insert(view.records.end(), record, record + ENTRY_RECORD_SIZE);
    }
    view.end = InputArchiveEnd();
    view.isSigned = InputArchiveSigned() != 0;
    return view;
}

// Restores every entry of the open input archive into a scratch file and
// checks that it comes out whole, as `saverpack verify` does. Throws what
// with the first entry that does not.
void RestoreEveryEntry(const std::string& what, const std::string& scratch)
{
    for (std::int32_t k = 0; k < InputEntryCount(); ++k) {
        const std::uint8_t* record = InputEntryRecord(k);
        std::string name(reinterpret_cast<const char*>(record + RECORD_NAME),
                         static_cast<std::size_t>(RecordNameLength(record)));
        // A later record of a name already seen cannot be reached by name;
        // the first one of that name is restored again instead.
        record = FindEntry(name.c_str(), FIND_ORDINARY | FIND_INLINE);
        EnableFailureLatch(0);
        if (!ExtractEntry(name.c_str(), scratch.c_str()))
            throw ToolError{what + ": entry " + name, FailureReason()};
        std::int32_t expected =
            RecordIsInline(record) ? RecordInlineLength(record) : RecordOriginalSize(record);
        std::error_code error;
        std::uintmax_t restored = fs::file_size(scratch, error);
        if (error || restored != static_cast<std::uintmax_t>(expected))
            throw ToolError{what + ": entry " + name,
                            "restored " + std::to_string(restored) + " bytes, but the record says " +
                                std::to_string(expected)};
    }
}

bool StartsLikeAProgram(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    return in && magic[0] == 'M' && magic[1] == 'Z';
}

void ExpectReadableFile(const std::string& path, const std::string& option)
{
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr)
        throw ToolError{path, "the " + option + " file cannot be read: " + DescribeErrno()};
    std::fclose(probe);
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw ToolError{path, "the " + option + " file is not a regular file"};
}

// osslsigncode's own words for a failure, put plainly: its known messages
// as one sentence of ours, anything else as the lines it printed, without
// OpenSSL's error stack (the lines of hexadecimal codes).
std::string SigningFailure(const std::string& outputPath, const SigningKeys& keys)
{
    std::ifstream in(outputPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto says = [&](const char* words) { return text.find(words) != std::string::npos; };
    const std::string& key = keys.key;
    const std::string& cert = keys.cert;
    const std::string& timestamp = keys.timestamp;
    bool hasPassword = !keys.passwordFile.empty() || !keys.passwordEnv.empty();
    std::string password = !hasPassword ? std::string(" (a key protected by a password needs "
                                                                   "--password-file or --password-env)")
                                                     : std::string(" (or the password is not its password)");
    if (!keys.pkcs12.empty() && (says("PKCS#12") || says("pkcs12") || says("PKCS12") || says("mac verify")))
        return "the PKCS#12 file " + keys.pkcs12 + " cannot be read: not a PKCS#12 file, or its password is " +
               (!hasPassword ? "missing (give --password-file or --password-env)" : "wrong");
    if (says("consistency of a private key"))
        return "the key " + key + " does not belong to the certificate " + cert;
    if (says("private key file"))
        return "the key " + key + " cannot be read: not a private key" + password;
    if (says("No certificate found") || says("certificate file"))
        return "the certificate " + cert + " cannot be read (no certificate in it)";
    if (!timestamp.empty() && (says("timestamping failed") || says("HTTP failure")))
        return "the timestamp server " + timestamp + " did not give a timestamp";
    std::string lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        bool errorStack = line.find(":error:") != std::string::npos;
        if (line.empty() || errorStack || line == "Failed")
            continue;
        lines += (lines.empty() ? "" : "; ") + line;
    }
    return lines.empty() ? std::string("osslsigncode failed") : "osslsigncode: " + lines;
}

// The password of keys.passwordEnv, in a file only this user can read, for
// osslsigncode's -readpass.
void WritePasswordFile(const std::string& name, const std::string& path)
{
    const char* password = std::getenv(name.c_str());
    if (password == nullptr)
        throw ToolError{"--password-env " + name, "the environment variable " + name + " is not set"};
    std::error_code error;
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    if (error)
        throw ToolError{path, "cannot keep the password to this user: " + error.message()};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << password << "\n";
    if (!out.flush())
        throw ToolError{path, "write failed: " + DescribeErrno()};
}

}  // namespace

int SignInstallerFile(const std::string& input, const std::string& output, const SigningKeys& keys,
                      const std::string& name)
{
    if (keys.pkcs12.empty()) {
        ExpectReadableFile(keys.cert, "certificate");
        ExpectReadableFile(keys.key, "key");
    } else {
        ExpectReadableFile(keys.pkcs12, "PKCS#12");
    }
    OutputFile passwordFromEnvironment(TemporaryInSystemFolder(), OutputData::Restored, false);
    std::string passwordFile = keys.passwordFile;
    if (!keys.passwordEnv.empty()) {
        passwordFile = passwordFromEnvironment.Path();
        WritePasswordFile(keys.passwordEnv, passwordFile);
    } else if (!passwordFile.empty()) {
        ExpectReadableFile(passwordFile, "password");
    }
    if (!StartsLikeAProgram(input))
        throw ToolError{name, "not a Windows program: only a PE file can be signed"};
    ArchiveModuleScope scope;
    ArchiveView before = OpenView(input, name);
    ResetArchiveModule();

    std::string program = FindProgram(SIGNING_PROGRAM);
    if (program.empty())
        throw ToolError{"sign", "osslsigncode is not installed (on Debian: apt-get install "
                                "osslsigncode; scripts/setup.sh installs it)"};
    OutputFile messages(TemporaryInSystemFolder(), OutputData::Restored, false);
    OutputFile scratch(TemporaryInSystemFolder(), OutputData::Restored, false);
    // The password goes to osslsigncode in a file, never on its command
    // line, where any process list would show it.
    std::vector<std::string> command = {SIGNING_PROGRAM, "sign"};
    if (keys.pkcs12.empty())
        command.insert(command.end(), {"-certs", keys.cert, "-key", keys.key});
    else
        command.insert(command.end(), {"-pkcs12", keys.pkcs12});
    if (!passwordFile.empty())
        command.insert(command.end(), {"-readpass", passwordFile});
    if (!keys.timestamp.empty()) {
        command.push_back("-ts");
        command.push_back(keys.timestamp);
    }
    command.insert(command.end(), {"-in", input, "-out", output});
    int status = RunProgram(program, command, messages.Path());
    if (status < 0)
        throw ToolError{program, "could not be started"};
    std::error_code error;
    if (status != 0 || !fs::is_regular_file(output, error))
        throw ToolError{name, "not signed: " + SigningFailure(messages.Path(), keys)};

    const std::string signedName = name + " (signed)";
    ArchiveView after = OpenView(output, signedName);
    if (!after.isSigned)
        throw ToolError{signedName, "the archive was not found before the certificate table"};
    if (after.end != before.end || after.records != before.records)
        throw ToolError{signedName, "the archive found differs from the unsigned file's"};
    RestoreEveryEntry(signedName, scratch.Path());
    return static_cast<int>(before.records.size() / ENTRY_RECORD_SIZE);
}
