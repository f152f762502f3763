// saverpack build: one manifest in, one installer file out.
//
// The installer program (built into the tool for both targets, or given
// with --stub) gets the manifest's settings written into its settings block
// and its PE time stamp cleared, and the manifest's [program] its icon and
// version information (tools/program_identity.h); then one glue archive is written by the
// archive module's writer: record 0 the program itself, stored at offset 0,
// so that the file still runs, then the payload entries, padded to a
// multiple of 8 bytes before the directory. With a [signing] section the
// file is then signed (tools/signing.h). Everything is
// checked before anything is written; a failure leaves no output file.
#include "archive/archive.h"
#include "archive/digest.h"
#include "codec/stream.h"
#include "installer/contract.h"
#include "platform/tool_stdio.h"
#include "tools/commands.h"
#include "tools/installer_file.h"
#include "tools/manifest.h"
#include "tools/output.h"
#include "tools/program_identity.h"
#include "tools/signing.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The bar of a build: the bytes of the entries written so far, and within
// a compressed entry the source bytes its stream has read.
TerminalProgress BuildBar;

void OnBuildRead(std::int32_t bytes)
{
    BuildBar.done += bytes;
    DrawProgress(BuildBar);
}

const char* TargetName(InstallerTarget target)
{
    return target == InstallerTarget::X64 ? "x64" : "x86";
}

ByteVector InstallerProgram(const Manifest& manifest, const std::string& stubPath)
{
    if (!stubPath.empty())
        return ReadWholeInput(stubPath);
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!BuiltInInstaller(manifest.target, data, size))
        throw ToolError{"build", std::string("this saverpack carries no ") + TargetName(manifest.target) +
                                     " installer program (it was built without the Windows configurations: "
                                     "run scripts/build.sh), and no --stub=FILE was given"};
    return ByteVector(data, data + size);
}

TransferFlags StorageFlags(const PayloadEntry& entry)
{
    switch (entry.storage) {
    case EntryStorage::Compressed: return XFER_COMPRESS;
    case EntryStorage::Xor: return entry.xorKey;
    case EntryStorage::Stored: break;
    }
    return 0;
}

// Writes the installer file at path (a temporary file or the target);
// errors name the output as name.
void WriteInstallerFile(const std::string& path, const std::string& name, const ByteVector& program,
                        const Manifest& manifest)
{
    ArchiveModuleScope scope;
    EnableFailureLatch(1);
    HANDLE output = CreateOutputArchive(path.c_str());
    if (output == INVALID_HANDLE_VALUE)
        throw ToolError{name, SystemErrorText(GetLastError())};
    if (!AddMemoryEntry(program.data(), static_cast<std::int32_t>(program.size()), INSTALLER_ENTRY_NAME, 0))
        throw ToolError{name, FailureReason()};
    double total = 0;
    for (const PayloadEntry& entry : manifest.entries)
        total += entry.aliasOf.empty() ? static_cast<double>(entry.size) : 0;
    BuildBar = StartProgress("build", total);
    double before = 0;
    for (const PayloadEntry& entry : manifest.entries) {
        BlockReadHook = BuildBar.shown ? OnBuildRead : nullptr;
        int written = entry.aliasOf.empty()
                          ? AddFileEntry(entry.path.c_str(), entry.entryName.c_str(), StorageFlags(entry))
                          : AddAliasEntry(entry.entryName.c_str(), entry.aliasOf.c_str());
        BlockReadHook = nullptr;
        if (!written) {
            ClearProgress(BuildBar);
            throw ToolError{OutputFailed() ? name : entry.path + " (entry " + entry.entryName + ")",
                            FailureReason()};
        }
        before += entry.aliasOf.empty() ? static_cast<double>(entry.size) : 0;
        BuildBar.done = before;
        DrawProgress(BuildBar);
    }
    ClearProgress(BuildBar);
    // A signing tool pads a file to a multiple of 8 before it appends its
    // certificate table; an installer file already that long keeps its
    // directory right before the table when it is signed.
    if (!AlignOutputData())
        throw ToolError{name, FailureReason()};
    // The whole-file check, written last: its bytes are filled in once the
    // rest of the file is there (SealInstallerFile).
    const std::uint8_t unsealed[DIGEST_SIZE] = {};
    if (!AddInlineEntry(DIGEST_ENTRY, unsealed, DIGEST_SIZE))
        throw ToolError{name, std::string("no room for the whole-file check (entry ") + DIGEST_ENTRY +
                                  "): an installer file holds at most " + std::to_string(MAX_RECORDS - 1) +
                                  " other records"};
    CloseArchive(output);
    if (ArchiveFailed())
        throw ToolError{name, FailureReason()};
    SealInstallerFile(path, name);
}

// Says what was written, as `sign` does: to standard output, or to
// standard error when the installer itself went to standard output.
void SayWhatWasWritten(const std::string& target, const std::string& path, const Manifest& manifest, bool isSigned)
{
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    std::string line = target + ": " + TargetName(manifest.target) + " installer, " +
                       (error ? std::string("?") : std::to_string(size)) + " bytes: the installer program and " +
                       std::to_string(manifest.entries.size()) + " entr" +
                       (manifest.entries.size() == 1 ? "y" : "ies") + ", texts in code page " +
                       std::to_string(manifest.codePage) + (isSigned ? "; signed" : "") + "\n";
    if (target == "-")
        std::fputs(("saverpack: " + line).c_str(), stderr);
    else
        Print(line);
}

}  // namespace

int RunBuild(Args& args)
{
    std::string target;
    std::string stubPath;
    bool force = TakeForce(args);
    bool strict = TakeFlag(args, "strict");
    bool hasTarget = TakeSeparateValue(args, "-o", target);
    TakeValueOption(args, "stub", stubPath);
    ExpectOperands(args, 1, 1);
    if (!hasTarget)
        throw UsageError{"give the installer file to write with -o SETUP.EXE"};
    Manifest manifest;
    ManifestReport report;
    bool sound = ReadManifest(args[0], manifest, report);
    for (const std::string& line : report.lines)
        std::fprintf(stderr, "saverpack: %s\n", line.c_str());
    int problems = report.errors + (strict ? report.warnings : 0);
    if (!sound || problems > 0) {
        std::string counted = std::to_string(problems) + (problems == 1 ? " problem" : " problems");
        std::string warnings = std::to_string(report.warnings) + (report.warnings == 1 ? " warning" : " warnings");
        if (strict && report.warnings > 0)
            counted += " (" + warnings + ", which --strict counts)";
        else if (report.warnings > 0)
            counted += " and " + warnings;
        std::fprintf(stderr, "saverpack: %s: %s; nothing was written\n", args[0].c_str(), counted.c_str());
        return 1;
    }
    // The output replaces its target only at the end; were the target one
    // of the inputs, that input would be lost.
    std::vector<std::string> inputs = {args[0], stubPath};
    for (const PayloadEntry& entry : manifest.entries)
        inputs.push_back(entry.path);
    inputs.push_back(manifest.signing.cert);
    inputs.push_back(manifest.signing.key);
    inputs.push_back(manifest.signing.pkcs12);
    inputs.push_back(manifest.signing.passwordFile);
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!input.empty() && target != "-" && std::filesystem::equivalent(input, target, error))
            throw ToolError{target, "is an input of this build (" + input + "); choose another output file"};
    }
    // What the installer would call damaged is never written.
    for (const PayloadEntry& entry : manifest.entries) {
        if (SameNameNoCase(entry.entryName, DIGEST_ENTRY))
            throw ToolError{args[0], "entry " + entry.entryName + ": the name " + DIGEST_ENTRY +
                                         " is the installer file's whole-file check; choose another"};
    }
    std::vector<std::string> unsound = SettingsProblems(manifest.settings);
    if (!unsound.empty())
        throw ToolError{args[0], "settings the installer would take for a damaged file: " + unsound[0]};
    ByteVector program = InstallerProgram(manifest, stubPath);
    std::string what = stubPath.empty() ? std::string("built-in installer program") : stubPath;
    std::size_t block = FindSettingsBlock(program, 0, program.size(), what);
    WriteSettingsBlock(program, block, manifest.settings);
    WriteProgramIdentity(program, manifest.program, what);
    // The author's icon or texts must not hold a second settings block:
    // readers find the settings by being the only one.
    FindSettingsBlock(program, 0, program.size(), what + " with the manifest's [program]");
    ClearPeTimeStamp(program);
    if (program.size() >= 0x7FFFFFFF)
        throw ToolError{what, "2 GB or larger"};
    OutputFile output(target, OutputData::Binary, force);
    WriteInstallerFile(output.Path(), target, program, manifest);
    if (!manifest.sign) {
        SayWhatWasWritten(target, output.Path(), manifest, false);
        output.Commit();
        return 0;
    }
    // Signed into a second temporary file, which alone is put into place.
    OutputFile signedOutput(target, OutputData::Binary, force);
    SignInstallerFile(output.Path(), signedOutput.Path(), manifest.signing, target);
    SayWhatWasWritten(target, signedOutput.Path(), manifest, true);
    signedOutput.Commit();
    return 0;
}
