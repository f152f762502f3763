#include "tools/try/wine_run.h"

#include "tools/cli.h"
#include "tools/try/machine.h"
#include "tools/try/pictures.h"
#include "tools/try/prefix_cache.h"
#include "tools/try/process_trace.h"
#include "tools/try/text_files.h"
#include "tools/try/try_folder.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int TRY_TIMEOUT_SECONDS = 120;
// The driver gives up a little earlier, so that its transcript says so.
constexpr int DRIVER_TIMEOUT_SECONDS = TRY_TIMEOUT_SECONDS - 10;
constexpr char DRIVER_FILE[] = "saverpack-driver.exe";
constexpr char TRANSCRIPT_FILE[] = "transcript.txt";
// Where the driver asks for pictures (in the try folder).
constexpr char PICTURE_REQUESTS[] = "pictures";

// The Windows path of a file in the try folder.
std::string InTryFolder(const std::string& name)
{
    return std::string("C:\\") + TRY_FOLDER + "\\" + name;
}

// The Windows and temporary directories of the prefix (every user's
// Temp), its system.ini and wininit.ini, and its two registry files.
MachineLayout PrefixLayout(const fs::path& prefix)
{
    MachineLayout layout;
    fs::path windows = prefix / "drive_c" / "windows";
    layout.folders.push_back({windows, "C:\\windows", false});
    std::error_code error;
    for (const auto& user : fs::directory_iterator(prefix / "drive_c" / "users", error)) {
        if (fs::is_directory(user.path() / "Temp", error))
            layout.folders.push_back(
                {user.path() / "Temp", "C:\\users\\" + user.path().filename().string() + "\\Temp", true});
    }
    layout.systemIni = windows / "system.ini";
    layout.wininitIni = windows / "wininit.ini";
    layout.registryFiles = {{prefix / "system.reg", HIVE_MACHINE}, {prefix / "user.reg", HIVE_USER}};
    return layout;
}

// Runs the installer through the driver (or alone, when this saverpack
// carries no driver) and records what the run showed in report.
void RunInstallerFile(const Wine& wine, const fs::path& prefix, const std::string& baseName,
                      const TryOptions& options, TryReport& report, PictureTaker* pictures)
{
    const std::string& answers = options.answers;
    fs::path folder = prefix / "drive_c" / TRY_FOLDER;
    fs::path trace = prefix / "trace.txt";
    const std::uint8_t* driver = nullptr;
    std::size_t driverSize = 0;
    std::vector<std::string> arguments;
    report.eventsRecorded = BuiltInDriver(wine.target, driver, driverSize);
    if (report.eventsRecorded) {
        std::ofstream out(folder / DRIVER_FILE, std::ios::binary);
        out.write(reinterpret_cast<const char*>(driver), static_cast<std::streamsize>(driverSize));
        out.close();
        // The driver's command line: where to write the transcript, the
        // answers in order ("-" for none), the installer, how long to wait,
        // and the installer's arguments.
        arguments = {InTryFolder(DRIVER_FILE), InTryFolder(TRANSCRIPT_FILE), answers.empty() ? "-" : answers,
                     InTryFolder(baseName), std::to_string(DRIVER_TIMEOUT_SECONDS)};
    } else {
        arguments = {InTryFolder(baseName)};
    }
    if (options.silent)
        arguments.push_back("/S");
    ProgramStart start = WineStart(wine, prefix, "-all,trace+process", arguments);
    if (pictures != nullptr) {
        start.environment.push_back("DISPLAY=" + pictures->Display());
        start.environment.push_back("E2E_PICTURES=" + InTryFolder(PICTURE_REQUESTS));
    }
    start.folder = (prefix / "drive_c").string();
    start.errorPath = trace.string();
    start.timeLimitSeconds = TRY_TIMEOUT_SECONDS;
    int status = RunProgramWith(start);
    StopWhenInterrupted();
    report.timedOut = status == PROGRAM_TIMED_OUT;
    report.timeLimitSeconds = TRY_TIMEOUT_SECONDS;
    std::istringstream lines(ReadText(folder / TRANSCRIPT_FILE));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        report.events.push_back(line);
    }
    // Without the driver's transcript only Wine's own exit status tells
    // how the run ended.
    if (report.events.empty() && !report.timedOut)
        report.events.push_back("exit " + std::to_string(status));
    report.started = StartedPrograms(ReadText(trace), baseName);
}

}  // namespace

void TryUnderWine(const Wine& wine, const std::string& name, const ByteVector& file, const TryOptions& options,
                  TryReport& report)
{
    const std::string& keep = options.keep;
    if (!options.screenshots.empty())
        CheckPictureTools();
    fs::path templatePrefix = TemplatePrefix(wine);
    StopWhenInterrupted();

    // The throwaway prefix: a copy of the template.
    std::error_code error;
    fs::path prefix = TryFolder(keep, "prefix");
    struct Cleanup {
        fs::path prefix;
        bool keep;
        ~Cleanup()
        {
            RunWineServer(prefix, "-k");
            if (!keep) {
                RunWineServer(prefix, "-w");
                RemoveServerFolder(prefix);
                std::error_code ignored;
                fs::remove_all(prefix, ignored);
            }
        }
    } cleanup{prefix, !keep.empty()};
    fs::create_directories(prefix, error);
    // cp keeps what a prefix holds besides files (its links to the drives
    // and times that Wine compares) as they are.
    if (RunProgramWith(
            {.path = FindProgram("cp"), .argv = {"cp", "-a", templatePrefix.string() + "/.", prefix.string()}}) != 0)
        throw ToolError{"try", "cannot copy the template prefix to " + prefix.string()};
    StopWhenInterrupted();
    fs::remove(prefix / PREFIX_READY, error);
    fs::create_directories(prefix / "drive_c" / TRY_FOLDER, error);
    std::string baseName = fs::path(name).filename().string();
    {
        std::ofstream out(prefix / "drive_c" / TRY_FOLDER / baseName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out)
            throw ToolError{"try", "cannot copy the installer into the prefix"};
    }

    std::unique_ptr<PictureTaker> pictures;
    if (!options.screenshots.empty()) {
        PreparePrefixForPictures(prefix);
        pictures = std::make_unique<PictureTaker>(prefix / "drive_c" / TRY_FOLDER / PICTURE_REQUESTS,
                                                  fs::absolute(options.screenshots));
    }

    MachineLayout layout = PrefixLayout(prefix);
    MachineState before = ReadMachine(layout);
    report.side = TrySide::Wine;
    report.heading = name + (wine.target == InstallerTarget::X64 ? " (x64)" : " (x86)") + " under " + wine.name +
                     (options.silent ? ", silently (/S)" : "");
    PrintReportHeading(report, options.json);
    RunInstallerFile(wine, prefix, baseName, options, report, pictures.get());
    if (pictures != nullptr)
        pictures->Finish(report);
    // Ending the server ends what the installer started and writes the
    // registry to the prefix's files.
    RunWineServer(prefix, "-k");
    RunWineServer(prefix, "-w");
    StopWhenInterrupted();
    ReportMachineChanges(layout, before, ReadMachine(layout), report);
    if (!keep.empty())
        report.keptFolder = prefix.string();
}
