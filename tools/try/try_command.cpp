// saverpack try: runs an installer file and reports what a person would
// have seen and what the installer did to the machine. Under Wine where
// Wine runs the file here (tools/try/wine_run.h), else, or with --host,
// on the host (tools/try/host_run.h); either run fills one report, which
// one printer prints (tools/try/report.h). try succeeds only when the
// installer came to the outcome expected (installed, unless --expect says
// otherwise) with an answer for every box and a box for every answer, so
// that a script can rely on its exit status.
#include "platform/tool_stdio.h"
#include "tools/code_page.h"
#include "tools/commands.h"
#include "tools/installer_file.h"
#include "tools/try/host_run.h"
#include "tools/try/prefix_cache.h"
#include "tools/try/report.h"
#include "tools/try/try_folder.h"
#include "tools/try/wine.h"
#include "tools/try/wine_run.h"

#include <cstdio>
#include <sstream>

namespace {

void CheckAnswers(const std::string& answers)
{
    std::stringstream in(answers);
    std::string answer;
    while (std::getline(in, answer, ',')) {
        if (answer != "yes" && answer != "no" && answer != "ok")
            throw UsageError{"--answers takes yes, no and ok, separated by commas; not '" + answer + "'"};
    }
}

// Runs the file under Wine where a Wine runs it here, else (or with host)
// on the host, and fills report.
void RunInstaller(const std::string& name, bool host, const TryOptions& options, TryReport& report)
{
    if (host) {
        TryOnHost(name, name, options, report);
        return;
    }
    ByteVector file = ReadWholeInput(name);
    InstallerTarget target = TargetOfProgram(file, name);
    Wine wine;
    try {
        wine = ChooseWine(target);
    } catch (const ToolError& noWine) {
        // Pictures need Wine: the host draws nothing.
        if (!options.screenshots.empty())
            throw ToolError{noWine.what, noWine.why + "; --screenshots needs Wine"};
        std::fprintf(stderr, "saverpack try: %s: %s; trying it on the host instead\n", noWine.what.c_str(),
                     noWine.why.c_str());
        TryOnHost(name, name, options, report);
        return;
    }
    TryUnderWine(wine, name, file, options, report);
}

// The code page the installer's texts are written in (its settings
// record's stamp), or none when the file holds no single settings block
// (a damaged file, which the run itself reports).
const CodePage* InstallerCodePage(const std::string& name)
{
    try {
        ByteVector image = ReadWholeInput(name);
        std::size_t begin = 0;
        std::size_t end = 0;
        ProgramRange(name, image.size(), begin, end);
        return &RecordCodePage(ReadSettingsBlock(image, FindSettingsBlock(image, begin, end, name)));
    } catch (const ToolError&) {
        return nullptr;
    }
}

// The installer shows its texts and names its files in its code page's
// bytes; the report shows them in UTF-8, as this terminal does. The boxes'
// texts come as those bytes from both sides (the driver reads them through
// the ANSI calls); file names so only from the host, whose layer keeps
// names as the program gave them (Wine writes its files' names in UTF-8).
void ReportInUtf8(TryReport& report, const CodePage& page)
{
    auto convert = [&page](std::string& text) {
        bool exact = true;
        text = CodePageToUtf8(text, page, exact);
    };
    for (std::string& event : report.events)
        convert(event);
    if (report.side != TrySide::Host)
        return;
    for (FileChange& change : report.files)
        convert(change.path);
    for (UninstallEntry& entry : report.uninstallEntries) {
        convert(entry.name);
        convert(entry.displayName);
        convert(entry.uninstallString);
    }
    for (std::string& command : report.started)
        convert(command);
    for (PendingOperation& operation : report.pending) {
        convert(operation.from);
        convert(operation.to);
    }
    convert(report.screensaverProgram);
    convert(report.wininitRenames);
}

}  // namespace

int RunTry(Args& args)
{
    TryOptions options;
    bool answered = TakeValueOption(args, "answers", options.answers);
    if (!TakeValueOption(args, "keep", options.keep))
        TakeSeparateValue(args, "--keep", options.keep);
    bool host = TakeFlag(args, "host");
    options.silent = TakeFlag(args, "silent");
    options.json = TakeFlag(args, "json");
    bool clearCache = TakeFlag(args, "clear-cache");
    std::string expected;
    bool expecting = TakeValueOption(args, "expect", expected);
    bool picturing = TakeValueOption(args, "screenshots", options.screenshots);
    if (clearCache) {
        ExpectOperands(args, 0, 0);
        ClearPrefixCache();
        return EXIT_SOUND;
    }
    ExpectOperands(args, 1, 1);
    if (options.silent && answered)
        throw UsageError{"--silent runs the installer with /S, which shows no box to answer: leave out --answers"};
    CheckAnswers(options.answers);
    if (expecting && !ParseOutcome(expected, options.expected))
        throw UsageError{"--expect takes installed, failed, declined or damaged; not '" + expected + "'"};
    if (options.silent && options.expected == TryOutcome::Damaged)
        throw UsageError{"a silent run shows no box, so it cannot tell a damaged file from a failure: "
                         "--expect=failed"};
    if (picturing && options.screenshots.empty())
        throw UsageError{"--screenshots names the folder for the pictures: --screenshots=DIR"};
    if (picturing && (host || options.silent))
        throw UsageError{std::string("--screenshots takes pictures under Wine of the windows shown: not with ") +
                         (host ? "--host" : "--silent")};

    // An interrupt from here on ends the run's programs and is acted on
    // once the run's folders are removed (tools/try/try_folder.h).
    HoldInterrupts(true);
    TryReport report;
    report.expected = options.expected;
    try {
        RunInstaller(args[0], host, options, report);
        if (const CodePage* page = InstallerCodePage(args[0]))
            ReportInUtf8(report, *page);
        FindAnswerFaults(options.answers, report);
        if (options.json)
            PrintReportJson(report);
        else
            PrintReport(report);
    } catch (const TryInterrupted& stopped) {
        if (options.keep.empty())
            std::fprintf(stderr, "saverpack: try: interrupted; its %s is removed\n", host ? "sandbox" : "prefix");
        else
            std::fprintf(stderr, "saverpack: try: interrupted\n");
        EndAsInterrupted(stopped.signal);
    } catch (const ToolError&) {
        // A write to a closed pipe fails as well as being an interrupt.
        if (int signal = HeldInterrupt(); signal != 0)
            EndAsInterrupted(signal);
        throw;
    }
    HoldInterrupts(false);
    if (int signal = HeldInterrupt(); signal != 0)
        EndAsInterrupted(signal);
    return TryExitStatus(report);
}
