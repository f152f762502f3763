// saverpack sign, run as a separate program with the real osslsigncode: a
// certificate and key made by openssl for the test, installer-shaped files
// (a PE image as record 0 at offset 0, then entries) signed, checked by
// osslsigncode verify and read back by list, verify and extract; every way
// signing can fail leaves the unsigned file byte for byte as it was and no
// file beside it.
#include "scrambler/patch.h"
#include "tests/reference/glue_reference.h"
#include "tests/support/pe_image.h"
#include "tests/support/scratch_folder.h"
#include "tests/tool/tool_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using glue_reference::Bytes;

namespace {

bool Have(const char* program)
{
    std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Runs a shell command in folder; its exit status, output and errors.
ToolRun Shell(const std::string& command, const fs::path& folder)
{
    ScratchDir io;
    std::string line = "cd " + ShellQuote(folder.string()) + " && { " + command + "; } > " +
                       ShellQuote((io / "out").string()) + " 2> " + ShellQuote((io / "err").string());
    int raw = std::system(line.c_str());
    int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return ToolRun{status, ReadFileText(io / "out"), ReadFileText(io / "err")};
}

class SignToolTest : public ::testing::Test, public ScratchFolder {
protected:
    void SetUp() override
    {
        // scripts/setup.sh installs both: a machine without them has not
        // been set up, and a skip here would hide every signing fault.
        ASSERT_TRUE(Have("osslsigncode") && Have("openssl"))
            << "osslsigncode or openssl is not installed (scripts/setup.sh installs them)";
        Make("sp_sign_");
        // A self-signed code signing certificate and its key, and a second
        // key that belongs to no certificate, made afresh for every test
        // (P-256 keys: quick to make) and removed with its folder.
        ToolRun made = Shell(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout key.pem -out cert.pem -days 2 -subj '/CN=saverpack test' "
            "-addext extendedKeyUsage=codeSigning && "
            "openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 -out other.pem",
            Folder());
        ASSERT_EQ(made.status, 0) << made.err;
    }

    void TearDown() override { Remove(); }

    ToolRun Tool(const std::vector<std::string>& args) const { return RunTool(args, "", Folder()); }

    // An installer-shaped file: the PE image stored as record 0 at offset 0,
    // a compressed entry DATA of dataSize bytes, an XOR entry XOR and an
    // inline entry, written by saverpack create.
    void MakeInstaller(const std::string& name, bool plus, std::size_t dataSize)
    {
        Write("program.exe", pe_image::Image(plus));
        Write("data", Pattern(dataSize, 5));
        Write("xor", Pattern(99, 6));
        ToolRun run = Tool({"create", name, "PROGRAM=program.exe", "--compress", "DATA=data",
                            "--xor=0x33", "XOR=xor", "--inline=NOTE=0102"});
        ASSERT_EQ(run.status, 0) << run.err;
    }

    std::vector<std::string> Sign(const std::string& file, const std::string& key = "key.pem")
    {
        return {"sign", file, "--cert", "cert.pem", "--key", key};
    }
};

// ---- signing ------------------------------------------------------------

TEST_F(SignToolTest, SignedInstallerVerifiesListsAndExtractsByteForByte)
{
    struct Case {
        const char* name;
        bool plus;
        std::size_t dataSize;
    };
    // The data sizes give archives at different remainders modulo 8, so
    // that osslsigncode pads before its table in some and not in others.
    const Case cases[] = {{"pe32", false, 1000}, {"pe32", false, 1003}, {"pe32_plus", true, 1000},
                          {"pe32_plus", true, 1005}, {"pe32", false, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.dataSize));
        MakeInstaller("setup.exe", c.plus, c.dataSize);
        Bytes unsigned_ = Read("setup.exe");
        ToolRun listBefore = Tool({"list", "setup.exe"});
        ASSERT_EQ(listBefore.status, 0) << listBefore.err;

        ToolRun run = Tool(Sign("setup.exe"));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "setup.exe: signed; its archive (4 entries) reads and restores\n");
        Bytes signed_ = Read("setup.exe");
        ASSERT_GT(signed_.size(), unsigned_.size());
        EXPECT_EQ(signed_.size() % 8, 0u);

        ToolRun check = Shell("osslsigncode verify -CAfile cert.pem -in setup.exe", Folder());
        EXPECT_EQ(check.status, 0) << check.out << check.err;

        ToolRun list = Tool({"list", "setup.exe"});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out, listBefore.out);
        ToolRun verify = Tool({"verify", "setup.exe"});
        EXPECT_EQ(verify.status, 0) << verify.err;
        EXPECT_EQ(verify.out, "setup.exe: all 4 entries sound\n");

        fs::remove_all(Path("out"));
        ToolRun extract = Tool({"extract", "setup.exe", "--all", "-C", "out"});
        ASSERT_EQ(extract.status, 0) << extract.err;
        EXPECT_EQ(Read("out/DATA"), Pattern(c.dataSize, 5));
        EXPECT_EQ(Read("out/XOR"), Pattern(99, 6));
        EXPECT_EQ(Read("out/NOTE"), (Bytes{1, 2}));
        // The program entry is the signed file's own first bytes: signing
        // rewrote its checksum and security directory, nothing else.
        Bytes program = Read("out/PROGRAM");
        ASSERT_EQ(program.size(), pe_image::IMAGE_SIZE);
        EXPECT_TRUE(std::equal(program.begin(), program.end(), signed_.begin()));
        std::size_t differing = 0;
        for (std::size_t i = 0; i < program.size(); ++i)
            differing += program[i] != pe_image::Image(c.plus)[i];
        EXPECT_LE(differing, 12u);
        // Everything up to the archive's end is the unsigned file's.
        EXPECT_TRUE(std::equal(unsigned_.begin() + pe_image::IMAGE_SIZE, unsigned_.end(),
                               signed_.begin() + pe_image::IMAGE_SIZE));
        EXPECT_EQ(Files(), (std::set<std::string>{"cert.pem", "key.pem", "other.pem",
                                                  "program.exe", "data", "xor", "setup.exe", "out",
                                                  "out/DATA", "out/XOR", "out/NOTE",
                                                  "out/PROGRAM"}));
    }
}

TEST_F(SignToolTest, SigningAgainReplacesTheSignatureAndKeepsTheMode)
{
    MakeInstaller("setup.exe", false, 1003);
    ASSERT_EQ(chmod(Path("setup.exe").c_str(), 0750), 0);
    std::size_t unsignedSize = Read("setup.exe").size();
    ASSERT_EQ(Tool(Sign("setup.exe")).status, 0);
    Bytes once = Read("setup.exe");
    ToolRun again = Tool(Sign("setup.exe"));
    ASSERT_EQ(again.status, 0) << again.err;
    // The old table is replaced, not kept: the archive and the padding
    // before the table are as they were, followed by one new table (an
    // ECDSA signature's length varies by a byte or so between signings).
    Bytes twice = Read("setup.exe");
    std::size_t tableAt = (unsignedSize + 7) / 8 * 8;
    ASSERT_GT(twice.size(), tableAt);
    EXPECT_LT(twice.size(), tableAt + 2 * (once.size() - tableAt)) << "one table, not two";
    EXPECT_TRUE(std::equal(once.begin() + pe_image::IMAGE_SIZE,
                           once.begin() + static_cast<std::ptrdiff_t>(tableAt),
                           twice.begin() + pe_image::IMAGE_SIZE));
    EXPECT_EQ(Shell("osslsigncode verify -CAfile cert.pem -in setup.exe", Folder()).status, 0);
    EXPECT_EQ(Tool({"verify", "setup.exe"}).status, 0);
    EXPECT_EQ(fs::status(Path("setup.exe")).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// ---- saverpack build with [signing] ---------------------------------------

// A stand-in installer program: the minimal PE image with the settings
// block ("3U3G", 872, the empty record scrambled with the default key)
// after its headers.
Bytes InstallerStub(bool plus)
{
    Bytes stub = pe_image::Image(plus);
    Bytes block = {0x33, 0x55, 0x33, 0x47, 0x68, 0x03, 0, 0};
    Bytes empty = glue_reference::ScrambleRun(Bytes(872, 0), "MoonPike", true);
    block.insert(block.end(), empty.begin(), empty.end());
    stub.insert(stub.end(), block.begin(), block.end());
    return stub;
}

std::string Manifest(const std::string& signing)
{
    return "[settings]\nSaverFileName = Fish.scr\nProjectorFileName = play.exe\n"
           "[payload]\nsaver = saver.scr\nprojector = movie.txt\ndata = data.bin\n" +
           signing;
}

TEST_F(SignToolTest, BuildWithASigningSectionWritesASignedInstaller)
{
    for (bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "x64" : "x86");
        Write("stub.exe", InstallerStub(plus));
        Bytes saver = Pattern(3001, 4);
        std::copy_n(PatchMarker().begin(), 8, saver.begin() + 100);
        Write("saver.scr", saver);
        Write("movie.txt", Pattern(77, 5));
        Write("data.bin", Pattern(plus ? 4321 : 1234, 6));
        WriteFileText(Folder() / "plain.ini", Manifest(""));
        WriteFileText(Folder() / "signed.ini",
                      Manifest("[signing]\ncert = cert.pem\nkey = key.pem\n"));
        ToolRun plain = Tool({"build", "plain.ini", "-o", "plain.exe", "--stub=stub.exe"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        ToolRun run = Tool({"build", "signed.ini", "-o", "setup.exe", "--stub=stub.exe"});
        ASSERT_EQ(run.status, 0) << run.err;

        // The builder keeps installer files at a multiple of 8 bytes, so
        // the signed file is the unsigned one (but for the header fields
        // that signing rewrites) followed directly by the table.
        Bytes unsigned_ = Read("plain.exe");
        Bytes signed_ = Read("setup.exe");
        EXPECT_EQ(unsigned_.size() % 8, 0u);
        ASSERT_GT(signed_.size(), unsigned_.size());
        EXPECT_TRUE(std::equal(unsigned_.begin() + pe_image::IMAGE_SIZE, unsigned_.end(),
                               signed_.begin() + pe_image::IMAGE_SIZE));
        std::size_t table = signed_[pe_image::SecurityEntryAt(plus)] |
                            signed_[pe_image::SecurityEntryAt(plus) + 1] << 8 |
                            signed_[pe_image::SecurityEntryAt(plus) + 2] << 16;
        EXPECT_EQ(table, unsigned_.size()) << "no padding before the table";

        EXPECT_EQ(Shell("osslsigncode verify -CAfile cert.pem -in setup.exe", Folder()).status, 0);
        ToolRun verify = Tool({"verify", "setup.exe"});
        EXPECT_EQ(verify.status, 0) << verify.err;
        EXPECT_EQ(Tool({"list", "setup.exe"}).out, Tool({"list", "plain.exe"}).out);
        ToolRun extract = Tool({"extract", "setup.exe", "DATA", "-o", "data.out"});
        EXPECT_EQ(extract.status, 0) << extract.err;
        EXPECT_EQ(Read("data.out"), Read("data.bin"));
    }
}

TEST_F(SignToolTest, BuildThatCannotSignWritesNothing)
{
    Write("stub.exe", InstallerStub(false));
    Bytes saver = Pattern(3001, 4);
    std::copy_n(PatchMarker().begin(), 8, saver.begin() + 100);
    Write("saver.scr", saver);
    Write("movie.txt", Pattern(77, 5));
    Write("data.bin", Pattern(1234, 6));
    WriteFileText(Folder() / "m.ini", Manifest("[signing]\ncert = cert.pem\nkey = other.pem\n"));
    std::set<std::string> before = Files();
    ToolRun run = Tool({"build", "m.ini", "-o", "setup.exe", "--stub=stub.exe"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("does not belong to the certificate"), std::string::npos) << run.err;
    EXPECT_EQ(Files(), before);
}

// ---- failures leave the unsigned file untouched --------------------------

TEST_F(SignToolTest, EveryFailureLeavesTheFileUntouchedAndNothingBeside)
{
    Write("junk.pem", Bytes{'j', 'u', 'n', 'k', '\n'});
    Write("plain.exe", pe_image::Image(false));
    Write("notpe", Pattern(500));
    struct Case {
        const char* name;
        std::string command;  // run in the folder; "TOOL" is the tool
        const char* file;     // the file that must stay as it was
        int status;
        const char* says;
    };
    const std::string tool = ShellQuote(SAVERPACK_TOOL);
    const Case cases[] = {
        {"key of another certificate", tool + " sign setup.exe --cert cert.pem --key other.pem",
         "setup.exe", 1, "the key other.pem does not belong to the certificate cert.pem"},
        {"key that is no key", tool + " sign setup.exe --cert cert.pem --key junk.pem", "setup.exe",
         1, "the key junk.pem cannot be read"},
        {"certificate that is no certificate",
         tool + " sign setup.exe --cert junk.pem --key key.pem", "setup.exe", 1,
         "not signed: the certificate junk.pem cannot be read"},
        {"missing key", tool + " sign setup.exe --cert cert.pem --key missing.pem", "setup.exe", 1,
         "missing.pem: the key file cannot be read"},
        {"missing certificate", tool + " sign setup.exe --cert missing.pem --key key.pem",
         "setup.exe", 1, "missing.pem: the certificate file cannot be read"},
        {"timestamp server that does not answer",
         tool + " sign setup.exe --cert cert.pem --key key.pem --timestamp http://127.0.0.1:9/",
         "setup.exe", 1, "the timestamp server http://127.0.0.1:9/ did not give a timestamp"},
        {"osslsigncode missing",
         "PATH=/nonexistent " + tool + " sign setup.exe --cert cert.pem --key key.pem", "setup.exe",
         1, "osslsigncode is not installed"},
        {"program without an archive", tool + " sign plain.exe --cert cert.pem --key key.pem",
         "plain.exe", 1, "plain.exe: not an installer file: no glue archive directory found"},
        {"not a PE file", tool + " sign notpe --cert cert.pem --key key.pem", "notpe", 1,
         "notpe: not a Windows program"},
        {"no key given", tool + " sign setup.exe --cert cert.pem", "setup.exe", 2,
         "sign needs --cert CERT and --key KEY"},
        {"standard input", tool + " sign - --cert cert.pem --key key.pem", "setup.exe", 2,
         "give its name, not '-'"},
        {"missing file", tool + " sign nothing.exe --cert cert.pem --key key.pem", "setup.exe", 1,
         "nothing.exe: No such file or directory"},
    };
    MakeInstaller("setup.exe", true, 1001);
    std::set<std::string> files = Files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes before = Read(c.file);
        ToolRun run = Shell(c.command + " < /dev/null", Folder());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Read(c.file), before);
        EXPECT_EQ(Files(), files);
    }
}

// ---- keys behind a password ------------------------------------------------

// A PKCS#12 file and a key under a password: the password comes from a
// file or an environment variable, never from the command line; what
// cannot be read says why, and leaves the file as it was.
TEST_F(SignToolTest, PasswordProtectedKeysSignWithThePasswordFromAFileOrTheEnvironment)
{
    ToolRun made = Shell("openssl pkcs12 -export -in cert.pem -inkey key.pem -out cert.p12 -passout pass:s3cret && "
                         "openssl pkey -in key.pem -out locked.pem -aes256 -passout pass:s3cret && "
                         "printf 's3cret\\n' > password.txt && printf 'wrong\\n' > wrong.txt",
                         Folder());
    ASSERT_EQ(made.status, 0) << made.err;
    Write("junk.p12", Pattern(300, 3));
    const std::string tool = ShellQuote(SAVERPACK_TOOL);
    struct Case {
        const char* name;
        std::string command;
        int status;
        const char* says;  // in the errors, or the output when signed
    };
    const Case cases[] = {
        {"PKCS#12 with a password file", tool + " sign setup.exe --pkcs12 cert.p12 --password-file password.txt", 0,
         "setup.exe: signed"},
        {"PKCS#12 with the password in the environment",
         "SP_PASSWORD=s3cret " + tool + " sign setup.exe --pkcs12 cert.p12 --password-env SP_PASSWORD", 0,
         "setup.exe: signed"},
        {"locked key with a password file",
         tool + " sign setup.exe --cert cert.pem --key locked.pem --password-file password.txt", 0, "setup.exe: signed"},
        {"PKCS#12 without its password", tool + " sign setup.exe --pkcs12 cert.p12", 1,
         "the PKCS#12 file cert.p12 cannot be read: not a PKCS#12 file, or its password is missing"},
        {"PKCS#12 with a wrong password", tool + " sign setup.exe --pkcs12 cert.p12 --password-file wrong.txt", 1,
         "its password is wrong"},
        {"no PKCS#12 file at all", tool + " sign setup.exe --pkcs12 junk.p12 --password-file password.txt", 1,
         "the PKCS#12 file junk.p12 cannot be read"},
        {"locked key without its password", tool + " sign setup.exe --cert cert.pem --key locked.pem", 1,
         "a key protected by a password needs --password-file or --password-env"},
        {"environment variable not set", tool + " sign setup.exe --pkcs12 cert.p12 --password-env SP_UNSET_PASSWORD", 1,
         "the environment variable SP_UNSET_PASSWORD is not set"},
        {"password file missing", tool + " sign setup.exe --pkcs12 cert.p12 --password-file none.txt", 1,
         "none.txt: the password file cannot be read"},
        {"password on the command line", tool + " sign setup.exe --pkcs12 cert.p12 --password s3cret", 2,
         "a password is never given on the command line"},
        {"PKCS#12 and a key", tool + " sign setup.exe --pkcs12 cert.p12 --cert cert.pem --key key.pem", 2,
         "give --pkcs12 FILE, or --cert CERT and --key KEY, not both"},
        {"two sources of the password",
         tool + " sign setup.exe --pkcs12 cert.p12 --password-file password.txt --password-env HOME", 2,
         "give --password-file or --password-env, not both"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeInstaller("setup.exe", false, 1003);
        Bytes before = Read("setup.exe");
        std::set<std::string> files = Files();
        ToolRun run = Shell(c.command + " < /dev/null", Folder());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.says), std::string::npos) << run.out << run.err;
        EXPECT_EQ(Files(), files);
        if (c.status == 0) {
            EXPECT_EQ(Shell("osslsigncode verify -CAfile cert.pem -in setup.exe", Folder()).status, 0);
        } else {
            EXPECT_EQ(Read("setup.exe"), before);
        }
    }
    // The manifest's [signing] takes the same: a PKCS#12 file, and the
    // password from the environment.
    Write("stub.exe", InstallerStub(false));
    Bytes saver = Pattern(3001, 4);
    std::copy_n(PatchMarker().begin(), 8, saver.begin() + 100);
    Write("saver.scr", saver);
    Write("movie.txt", Pattern(77, 5));
    Write("data.bin", Pattern(1234, 6));
    WriteFileText(Folder() / "m.ini", Manifest("[signing]\npkcs12 = cert.p12\npassword-env = SP_PASSWORD\n"));
    ToolRun built = Shell("SP_PASSWORD=s3cret " + tool + " build m.ini -o built.exe --stub=stub.exe", Folder());
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_NE(built.out.find("built.exe: x86 installer"), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("; signed\n"), std::string::npos) << built.out;
    EXPECT_EQ(Shell("osslsigncode verify -CAfile cert.pem -in built.exe", Folder()).status, 0);
}

}  // namespace
