// The report of a try run: what a person would have seen and what the
// installer did to the machine. The Wine run (tools/try/wine_run.h) and
// the host run (tools/try/host_run.h) fill the one record; one printer
// prints it, so that the same installer gives the same lines on both
// sides. A line whose fact only one side can know says so at its end:
// "(seen under Wine only)" or "(seen on the host only)".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TrySide { Wine, Host };

enum class FileChangeKind { Created, Changed, Removed };

// A file of the Windows or the temporary directory that the run made,
// changed or removed, by its Windows path.
struct FileChange {
    FileChangeKind kind = FileChangeKind::Created;
    std::string path;
    std::uintmax_t size = 0;     // after the run (not for a removed file)
    std::uintmax_t oldSize = 0;  // before the run (for a changed file)
};

// A key the run added under the machine's Uninstall key.
struct UninstallEntry {
    std::string name;  // the key's own name
    std::string displayName;
    std::string uninstallString;
};

// A rename (or, with to empty, a deletion) left for the next start of
// Windows in PendingFileRenameOperations.
struct PendingOperation {
    std::string from;
    std::string to;
};

// How a try run runs the installer: the answers to its boxes in order
// ("yes,ok", empty for none), the new folder to keep the machine in (empty:
// removed), and whether it runs silently (/S: no boxes at all).
struct TryOptions {
    std::string answers;
    std::string keep;
    bool silent = false;
};

struct TryReport {
    TrySide side = TrySide::Wine;
    std::string heading;  // the first line after "saverpack try: "

    // What a person would have seen, one event a line as recorded: the
    // program's start, boxes, the progress dialog and each position of
    // its bar seen ("progress N"), "exit N" or "timeout". Under Wine the
    // end-to-end driver samples the bar; the host records every move.
    bool eventsRecorded = true;  // false: nothing could record them
    std::vector<std::string> events;
    bool timedOut = false;  // the run was stopped after timeLimitSeconds
    int timeLimitSeconds = 0;

    // What it did to the machine, against the machine before the run.
    std::vector<FileChange> files;  // made and changed ones by path, then removed ones
    std::string screensaverProgram;  // system.ini [boot] SCRNSAVE.EXE, when the run changed it
    std::string screenSaveActive;    // HKCU\Control Panel\Desktop ScreenSaveActive after the run
    std::vector<UninstallEntry> uninstallEntries;
    std::vector<std::string> started;  // command lines, in order
    std::vector<PendingOperation> pending;
    std::string wininitRenames;  // wininit.ini's [Rename] lines, indented by two spaces

    std::string keptFolder;  // where --keep left the machine; empty: removed
};

// Prints the report's first line and flushes it, so that a person knows
// what runs while it runs.
void PrintReportHeading(const TryReport& report);

// Prints the rest of the report: its two sections, then where the machine
// was kept. The installer's exit status is printed with what it means.
void PrintReport(const TryReport& report);

// try's own exit status for a run: 0 when the installer ended by itself
// with one of its exit statuses (whatever the outcome: the report says
// which), 1 when it was stopped at the time limit, ended otherwise (a
// crash), or its end was not seen.
int TryExitStatus(const TryReport& report);
