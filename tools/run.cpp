// saverpack: the command line, from the arguments to the exit status.
#include "tools/commands.h"
#include "tools/host_installer.h"
#include "tools/installer_file.h"
#include "tools/run.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#ifndef SAVERPACK_VERSION
#define SAVERPACK_VERSION "unknown"
#endif

namespace {

const Command Commands[] = {
    {"scramble", RunScramble, "[-f] [--key=TEXT] [--unscramble] IN OUT",
     "scramble (or unscramble) a file with the keyed scrambler"},
    {"patch", RunPatch, "[-f] IN OUT --payload=FILE [--scramble] [--keep-marker] [--store-offset]",
     "copy IN to OUT, writing FILE as a parameter block in place of the first patch marker"},
    {"compress", RunCompress, "[-f] IN OUT", "compress IN into a framed block stream of LZHUF code"},
    {"decompress", RunDecompress, "[-f] IN OUT", "decompress a framed block stream back to its bytes"},
    {"create", RunCreate,
     "[-f] ARCHIVE [--stored | --xor=K | --compress] NAME=PATH... [--inline=NAME=HEX] "
     "[--alias=NEW=EXISTING]",
     "write a new glue archive; options apply to the entries after them"},
    {"list", RunList, "ARCHIVE [--json]", "list the records of a glue archive, record 0 first"},
    {"extract", RunExtract, "[-f] ARCHIVE NAME [-o PATH] | [-f] ARCHIVE --all -C DIR",
     "write one entry's restored data to PATH (standard output by default), or every entry to DIR"},
    {"verify", RunVerify, "ARCHIVE", "restore every entry and report the damaged ones"},
    {"build", RunBuild, "[-f] MANIFEST -o SETUP.EXE [--strict] [--stub=PROGRAM]",
     "build an installer file from a manifest (see the README's section for installer authors)"},
    {"settings", RunSettings, "FILE [--json | --manifest]",
     "print the settings of an installer file or program, or a manifest that builds them"},
    {"try", RunTry,
     "SETUP.EXE [--answers=yes,ok,... | --silent] [--expect=installed|failed|declined|damaged] [--json] "
     "[--keep DIR] [--host | --screenshots=DIR] | --clear-cache",
     "run an installer under Wine in a throwaway prefix (or, with --host or without Wine, on this "
     "machine in a sandbox) and show what it did; exit status 0 only when it installed"},
    {"sign", RunSign,
     "[-f] SETUP.EXE (--cert CERT --key KEY | --pkcs12 FILE) [--password-file FILE | --password-env NAME] "
     "[--timestamp URL]",
     "sign an installer file with osslsigncode, then check that its archive still reads"},
};

const char HELP_TAIL[] =
    "\n"
    "  saverpack --help      this text\n"
    "  saverpack --version   the version\n"
    "\n"
    "options:\n"
    "  --              ends the options: every argument after it is an operand\n"
    "  -f, --force     write binary output (compressed streams, archives, scrambled\n"
    "                  and patched files) to a terminal, and replace a file that has\n"
    "                  other hard links (its other names keep the old content)\n"
    "  build --stub=PROGRAM   write the installer from PROGRAM instead of the\n"
    "                         installer program built into saverpack\n"
    "  build --strict         refuse a manifest with warnings (settings that do\n"
    "                         nothing) as one with errors\n"
    "  settings --manifest    print a manifest that builds the same settings from\n"
    "                         the entries `extract FILE --all -C DIR` writes\n"
    "  patch --scramble       scramble the payload under the default key\n"
    "  patch --keep-marker    keep the marker and write no block header; the payload\n"
    "                         still starts 8 bytes after the marker's start (not with\n"
    "                         --scramble, which always writes the header)\n"
    "  patch --store-offset   write the payload's offset in the file (marker offset\n"
    "                         + 8, little-endian) over its first 4 bytes\n"
    "  --xor=K         K is decimal or 0x hex, 1 to 255; no sign, spaces or octal\n"
    "  --key=TEXT      at most 10 bytes; --key= is the empty key (ten zero bytes)\n"
    "  try --answers=LIST     answers to the installer's message boxes, in order\n"
    "                         (yes, no, ok); --keep DIR keeps the Wine prefix in DIR\n"
    "  try --silent           run the installer with /S: no box, no dialog; its exit\n"
    "                         status alone tells the outcome\n"
    "  try --expect=installed|failed|declined|damaged\n"
    "                         the outcome that makes try exit with 0 (installed by\n"
    "                         default); any other, a box without a fitting answer or\n"
    "                         an answer left over makes it exit with 1, saying why\n"
    "  try --json             the whole report as one JSON object\n"
    "  try --clear-cache      remove the cached Wine prefixes that try copies for each\n"
    "                         run (made again, once, by the next run)\n"
    "  try --screenshots=DIR  save a PNG picture of every box and of the progress\n"
    "                         dialog in DIR, in the order shown (under Wine on a\n"
    "                         virtual display: needs Xvfb, ImageMagick, fonts-wine)\n"
    "  sign --timestamp URL   an RFC 3161 timestamp server; the signed file replaces\n"
    "                         SETUP.EXE only once its archive reads back whole\n"
    "  sign --pkcs12 FILE     the certificate and its key in one PKCS#12 file,\n"
    "                         instead of --cert and --key\n"
    "  sign --password-file FILE, --password-env NAME\n"
    "                         the key's password: FILE holds it on one line, or\n"
    "                         the environment variable NAME does (never on the\n"
    "                         command line, where a process list would show it)\n"
    "\n"
    "files:\n"
    "  IN, OUT and ARCHIVE may be '-' for standard input or output. An output file\n"
    "  is written under a temporary name beside it and renamed into place once the\n"
    "  command has succeeded, keeping the permissions of the file it replaces; a\n"
    "  symbolic link is followed and kept; a device or FIFO is written in place.\n"
    "  A failed or interrupted command leaves no temporary file behind.\n"
    "  To standard output, scramble, compress and decompress write as they go (a\n"
    "  damaged stream then stops after what came before the damage); patch, extract\n"
    "  and create (create - writes the archive to standard output) write once their\n"
    "  whole output is made.\n"
    "\n"
    "exit status: 0 success; 1 failure or damaged input; 2 a wrong command line\n";

void PrintUsageLine(std::FILE* out, const Command& command)
{
    std::fprintf(out, "usage: saverpack %s %s\n", command.name, command.usage);
}

void PrintHelp()
{
    std::string text = "saverpack " SAVERPACK_VERSION
                       ": builds and inspects self-extracting screensaver installers\n"
                       "and their files (scrambled files, parameter blocks, compressed streams,\n"
                       "glue archives)\n\n"
                       "usage: saverpack COMMAND [OPTIONS] ARGS...\n\ncommands:\n";
    for (const Command& command : Commands) {
        text += "  " + std::string(command.name) + std::string(11 - std::strlen(command.name), ' ') +
                command.summary + "\n             saverpack " + command.name + " " + command.usage + "\n";
    }
    Print(text + HELP_TAIL);
}

// The version, then the Windows programs this build of the tool carries
// (which a copied or packaged tool may lack) and the host installer
// program that `try --host` runs.
void PrintVersion()
{
    std::string text = "saverpack " SAVERPACK_VERSION "\n";
    struct {
        const char* heading;
        bool (*find)(InstallerTarget, const std::uint8_t*&, std::size_t&);
        const char* without;
    } kinds[] = {
        {"installer programs built in (build writes installers from them):", BuiltInInstaller,
         "none (build needs --stub=PROGRAM)"},
        {"end-to-end drivers built in (try runs installers under Wine with them):", BuiltInDriver,
         "none (try runs the installer on the host)"},
    };
    for (const auto& kind : kinds) {
        text += std::string(kind.heading) + "\n";
        for (InstallerTarget target : {InstallerTarget::X86, InstallerTarget::X64}) {
            const std::uint8_t* data = nullptr;
            std::size_t size = 0;
            text += target == InstallerTarget::X64 ? "  x64  " : "  x86  ";
            text += kind.find(target, data, size) ? std::to_string(size) + " bytes\n" : std::string(kind.without) + "\n";
        }
    }
#ifndef _WIN32
    std::filesystem::path host = HostInstallerProgram();
    std::error_code error;
    text += "host installer program (try --host): " + host.string() +
            (std::filesystem::is_regular_file(host, error) ? "\n" : " (missing)\n");
#endif
    Print(text);
}

int UsageFailure(const std::string& message, const Command* command)
{
    std::fprintf(stderr, "saverpack: %s\n", message.c_str());
    if (command != nullptr)
        PrintUsageLine(stderr, *command);
    else
        std::fprintf(stderr, "usage: saverpack COMMAND [OPTIONS] ARGS... (see saverpack --help)\n");
    return EXIT_USAGE;
}

int Failure(const ToolError& error)
{
    std::fprintf(stderr, "saverpack: %s: %s\n", error.what.c_str(), error.why.c_str());
    return EXIT_FAILED;
}

int RunCommandLine(int argc, char** argv)
{
    if (argc < 2)
        return UsageFailure("no command given", nullptr);
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintHelp();
        return EXIT_SOUND;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        PrintVersion();
        return EXIT_SOUND;
    }
    const Command* command = nullptr;
    for (const Command& candidate : Commands) {
        if (std::strcmp(candidate.name, argv[1]) == 0)
            command = &candidate;
    }
    if (command == nullptr)
        return UsageFailure(std::string("unknown command '") + argv[1] + "'", nullptr);
    Args args(argv + 2, argv + argc);
    for (const std::string& a : args) {
        if (a == "--")
            break;
        if (a == "--help" || a == "-h") {
            Print(std::string("saverpack ") + command->name + ": " + command->summary + "\nusage: saverpack " +
                  command->name + " " + command->usage + "\n");
            return EXIT_SOUND;
        }
    }
    try {
        return command->run(args);
    } catch (const UsageError& error) {
        return UsageFailure(error.message, command);
    }
}

}  // namespace

int RunSaverpack(int argc, char** argv)
{
    try {
        return RunCommandLine(argc, argv);
    } catch (const ToolError& error) {
        return Failure(error);
    } catch (const std::exception& error) {
        return Failure(ToolError{argc > 1 ? argv[1] : "saverpack", error.what()});
    }
}
