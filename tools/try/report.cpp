#include "tools/try/report.h"

#include "installer/contract.h"
#include "tools/cli.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The installer's exit status from the report's "exit N" line; -1 when
// there is none.
int InstallerExit(const TryReport& report)
{
    for (const std::string& event : report.events)
        if (event.rfind("exit ", 0) == 0)
            return std::atoi(event.c_str() + 5);
    return -1;
}

// "exit N", and what N means when the installer gives it.
std::string ExitLine(const std::string& event)
{
    int status = std::atoi(event.c_str() + 5);
    if (event.size() > 5 && status >= 0 && status < INSTALLER_EXIT_COUNT && event == "exit " + std::to_string(status))
        return event + ": " + INSTALLER_EXIT_WORDS[status];
    return event + ": not an exit status of the installer";
}

// The end of a line whose fact only this side can know.
const char* OneSided(const TryReport& report)
{
    return report.side == TrySide::Wine ? "(seen under Wine only)" : "(seen on the host only)";
}

// The bar's positions as one line per run of them: where they went and how
// many were seen. Under Wine they are the driver's samples, which depend
// on timing; the host sees every move.
void PrintProgress(const TryReport& report, const std::vector<std::string>& positions)
{
    if (positions.empty())
        return;
    Printf("  progress %s .. %s: %zu positions, %s %s\n", positions.front().c_str(), positions.back().c_str(),
           positions.size(), report.side == TrySide::Wine ? "sampled" : "every move", OneSided(report));
}

void PrintSeen(const TryReport& report)
{
    Printf("-- what a person would have seen\n");
    if (!report.eventsRecorded)
        Printf("  (this saverpack carries no end-to-end driver: boxes were not recorded)\n");
    std::vector<std::string> positions;
    for (const std::string& event : report.events) {
        if (event.rfind("progress ", 0) == 0) {
            positions.push_back(event.substr(9));
            continue;
        }
        PrintProgress(report, positions);
        positions.clear();
        Printf("  %s\n", event.rfind("exit ", 0) == 0 ? ExitLine(event).c_str() : event.c_str());
    }
    PrintProgress(report, positions);
    if (report.timedOut)
        Printf("  the run did not end within %d seconds and was stopped\n", report.timeLimitSeconds);
}

void PrintMachine(const TryReport& report)
{
    Printf("-- what it did to the machine\n");
    for (const FileChange& file : report.files) {
        if (file.kind == FileChangeKind::Created)
            Printf("  created  %s (%ju bytes)\n", file.path.c_str(), file.size);
        else if (file.kind == FileChangeKind::Changed)
            Printf("  changed  %s (%ju bytes, was %ju)\n", file.path.c_str(), file.size, file.oldSize);
        else
            Printf("  removed  %s\n", file.path.c_str());
    }
    if (report.files.empty())
        Printf("  no file created, changed or removed in the Windows and temporary directories\n");
    if (!report.screensaverProgram.empty())
        Printf("  system.ini [boot] SCRNSAVE.EXE=%s\n", report.screensaverProgram.c_str());
    Printf("  screensaver %s (ScreenSaveActive=%s)\n", report.screenSaveActive == "1" ? "switched on" : "off",
           report.screenSaveActive.c_str());
    for (const UninstallEntry& entry : report.uninstallEntries)
        Printf("  uninstall entry \"%s\": DisplayName \"%s\", UninstallString \"%s\"\n", entry.name.c_str(),
               entry.displayName.c_str(), entry.uninstallString.c_str());
    for (const std::string& started : report.started)
        Printf("  started  %s\n", started.c_str());
    for (const PendingOperation& pending : report.pending) {
        if (pending.to.empty())
            Printf("  pending  delete %s at the next start of Windows\n", pending.from.c_str());
        else
            Printf("  pending  rename %s to %s at the next start of Windows\n", pending.from.c_str(),
                   pending.to.c_str());
    }
    if (!report.wininitRenames.empty())
        Printf("  pending  wininit.ini [Rename]:\n%s", report.wininitRenames.c_str());
}

}  // namespace

int TryExitStatus(const TryReport& report)
{
    int status = InstallerExit(report);
    return !report.timedOut && status >= 0 && status < INSTALLER_EXIT_COUNT ? 0 : 1;
}

void PrintReportHeading(const TryReport& report)
{
    Printf("saverpack try: %s\n", report.heading.c_str());
    std::fflush(stdout);
}

void PrintReport(const TryReport& report)
{
    PrintSeen(report);
    PrintMachine(report);
    if (!report.keptFolder.empty()) {
        const char* what = report.side == TrySide::Wine ? "prefix" : "sandbox";
        const char* variable = report.side == TrySide::Wine ? "WINEPREFIX" : "HOSTWIN_SANDBOX";
        Printf("-- the %s is kept in %s (%s=%s)\n", what, report.keptFolder.c_str(), variable,
               report.keptFolder.c_str());
    }
    std::fflush(stdout);
}
