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

// How an installer's run ended, as try judges it: the first four are the
// outcomes the installer gives itself (by its exit status, and for a
// damaged file by the box it shows); the others mean that it did not end
// as an installer ends.
enum class TryOutcome { Installed, Failed, Declined, Damaged, TimedOut, Crashed, NotSeen };

// How a try run runs the installer: the answers to its boxes in order
// ("yes,ok", empty for none), the new folder to keep the machine in (empty:
// removed), whether it runs silently (/S: no boxes at all), the outcome
// that makes try succeed, whether the report is one JSON object, and the
// folder to save pictures of its windows in (empty: none taken).
struct TryOptions {
    std::string answers;
    std::string keep;
    bool silent = false;
    TryOutcome expected = TryOutcome::Installed;
    bool json = false;
    std::string screenshots;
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

    // Boxes without a fitting answer and answers left over (AnswerFaults).
    std::vector<std::string> answerFaults;
    // The pictures saved by --screenshots, in the order shown.
    std::vector<std::string> pictures;
    std::vector<std::string> pictureFaults;  // windows shown without a picture
    TryOutcome expected = TryOutcome::Installed;
};

// The outcome's name, as --expect takes it and the report prints it.
const char* OutcomeName(TryOutcome outcome);

// The outcome --expect names (installed, failed, declined, damaged);
// false for any other word.
bool ParseOutcome(const std::string& name, TryOutcome& outcome);

// How the run ended. Exit status 0 and 3 are installed (3: a file in use
// is replaced at the next start of Windows), 2 declined, 1 failed, or
// damaged when the box of a damaged file was shown (a silent run shows
// none, so it cannot tell the two apart).
TryOutcome OutcomeOf(const TryReport& report);

// Fills the report's answer faults from its boxes and the answers given:
// a box for which no answer was left, an answer that names no button of
// its box (ok for a yes/no question), and answers that no box took.
// Each side closes such a box with its first button, so the run goes on.
void FindAnswerFaults(const std::string& answers, TryReport& report);

// Prints the report's first line and flushes it, so that a person knows
// what runs while it runs; nothing for a JSON report, which is printed
// whole at the end.
void PrintReportHeading(const TryReport& report, bool json);

// Prints the rest of the report: its two sections, the answer faults,
// where the machine was kept, and the outcome. The installer's exit status
// is printed with what it means; the progress bar's positions as one line
// per run of them (first, last, how many).
void PrintReport(const TryReport& report);

// The whole report, its heading included, as one JSON object.
void PrintReportJson(const TryReport& report);

// try's own exit status for a run: 0 when the outcome is the one expected
// (installed unless --expect says otherwise) and every box had its answer
// and every answer its box; 1 otherwise. Says why on standard error.
int TryExitStatus(const TryReport& report);
