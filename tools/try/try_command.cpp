// saverpack try: runs an installer file and reports what a person would
// have seen and what the installer did to the machine. Under Wine where
// Wine runs the file here (tools/try/wine_run.h), else, or with --host,
// on the host (tools/try/host_run.h); either run fills one report, which
// one printer prints (tools/try/report.h).
#include "tools/commands.h"
#include "tools/try/host_run.h"
#include "tools/try/report.h"
#include "tools/try/wine.h"
#include "tools/try/wine_run.h"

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

}  // namespace

int RunTry(Args& args)
{
    TryOptions options;
    bool answered = TakeValueOption(args, "answers", options.answers);
    if (!TakeValueOption(args, "keep", options.keep))
        TakeSeparateValue(args, "--keep", options.keep);
    bool host = TakeFlag(args, "host");
    options.silent = TakeFlag(args, "silent");
    ExpectOperands(args, 1, 1);
    if (options.silent && answered)
        throw UsageError{"--silent runs the installer with /S, which shows no box to answer: leave out --answers"};
    CheckAnswers(options.answers);
    const std::string& name = args[0];
    TryReport report;
    int status = 0;
    if (host) {
        status = TryOnHost(name, name, options, report);
    } else {
        ByteVector file = ReadWholeInput(name);
        InstallerTarget target = TargetOfProgram(file, name);
        // Where no Wine can run the file, the host build of the installer can.
        Wine wine;
        bool haveWine = true;
        try {
            wine = ChooseWine(target);
        } catch (const ToolError& noWine) {
            Printf("saverpack try: %s: %s; trying it on the host instead\n", noWine.what.c_str(),
                   noWine.why.c_str());
            haveWine = false;
        }
        status = haveWine ? TryUnderWine(wine, name, file, options, report)
                          : TryOnHost(name, name, options, report);
    }
    PrintReport(report);
    return status;
}
