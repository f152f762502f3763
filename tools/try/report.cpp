#include "tools/try/report.h"

#include "installer/contract.h"
#include "tools/cli.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

struct OutcomeWord {
    TryOutcome outcome;
    const char* name;
};

// The first four are the outcomes --expect takes.
constexpr OutcomeWord OUTCOME_WORDS[] = {
    {TryOutcome::Installed, "installed"},  {TryOutcome::Failed, "failed"},
    {TryOutcome::Declined, "declined"},    {TryOutcome::Damaged, "damaged"},
    {TryOutcome::TimedOut, "timed out"},   {TryOutcome::Crashed, "ended without an exit status of the installer"},
    {TryOutcome::NotSeen, "end not seen"},
};
constexpr std::size_t EXPECTABLE_OUTCOMES = 4;

// The installer's exit status from the report's "exit N" line; -1 when
// there is none.
int InstallerExit(const TryReport& report)
{
    for (const std::string& event : report.events)
        if (event.rfind("exit ", 0) == 0)
            return std::atoi(event.c_str() + 5);
    return -1;
}

bool IsExitStatus(const std::string& event, int status)
{
    return event.size() > 5 && status >= 0 && status < INSTALLER_EXIT_COUNT &&
           event == "exit " + std::to_string(status);
}

// "exit N", and what N means when the installer gives it.
std::string ExitLine(const std::string& event)
{
    int status = std::atoi(event.c_str() + 5);
    if (IsExitStatus(event, status))
        return event + ": " + INSTALLER_EXIT_WORDS[status];
    return event + ": not an exit status of the installer";
}

bool IsBox(const std::string& event)
{
    return event.rfind("box ", 0) == 0;
}

// A field of a box line that follows its quoted texts (buttons=, answer=).
std::string BoxField(const std::string& event, const std::string& field)
{
    std::size_t at = event.rfind(" " + field + "=");
    if (at == std::string::npos)
        return "";
    at += field.size() + 2;
    return event.substr(at, event.find(' ', at) - at);
}

// The end of a line whose fact only this side can know.
const char* OneSided(const TryReport& report)
{
    return report.side == TrySide::Wine ? "(seen under Wine only)" : "(seen on the host only)";
}

// The bar's positions as one line per run of them: where they went and how
// many were seen. Under Wine they are the driver's samples, which depend
// on timing; the host sees every move.
std::string ProgressLine(const TryReport& report, const std::vector<std::string>& positions)
{
    return "progress " + positions.front() + " .. " + positions.back() + ": " + std::to_string(positions.size()) +
           (positions.size() == 1 ? " position, " : " positions, ") + (report.side == TrySide::Wine ? "sampled " : "every move ") + OneSided(report);
}

struct ProgressRun {
    std::string first;
    std::string last;
    std::size_t count = 0;
};

// What a person would have seen, one line each as the report prints them
// (without their indent), and the runs of progress positions among them.
std::vector<std::string> SeenLines(const TryReport& report, std::vector<ProgressRun>& runs)
{
    std::vector<std::string> lines;
    std::vector<std::string> positions;
    auto endRun = [&]() {
        if (positions.empty())
            return;
        lines.push_back(ProgressLine(report, positions));
        runs.push_back({positions.front(), positions.back(), positions.size()});
        positions.clear();
    };
    for (const std::string& event : report.events) {
        if (event.rfind("progress ", 0) == 0) {
            positions.push_back(event.substr(9));
            continue;
        }
        endRun();
        lines.push_back(event.rfind("exit ", 0) == 0 ? ExitLine(event) : event);
    }
    endRun();
    return lines;
}

std::string SizeText(std::uintmax_t size)
{
    return std::to_string(size);
}

// What the run did to the machine, one line each as the report prints
// them (without their indent).
std::vector<std::string> MachineLines(const TryReport& report)
{
    std::vector<std::string> lines;
    for (const FileChange& file : report.files) {
        if (file.kind == FileChangeKind::Created)
            lines.push_back("created  " + file.path + " (" + SizeText(file.size) + " bytes)");
        else if (file.kind == FileChangeKind::Changed)
            lines.push_back("changed  " + file.path + " (" + SizeText(file.size) + " bytes, was " +
                            SizeText(file.oldSize) + ")");
        else
            lines.push_back("removed  " + file.path);
    }
    if (report.files.empty())
        lines.push_back("no file created, changed or removed in the Windows and temporary directories");
    if (!report.screensaverProgram.empty())
        lines.push_back("system.ini [boot] SCRNSAVE.EXE=" + report.screensaverProgram);
    lines.push_back(std::string("screensaver ") + (report.screenSaveActive == "1" ? "switched on" : "off") +
                    " (ScreenSaveActive=" + report.screenSaveActive + ")");
    for (const UninstallEntry& entry : report.uninstallEntries)
        lines.push_back("uninstall entry \"" + entry.name + "\": DisplayName \"" + entry.displayName +
                        "\", UninstallString \"" + entry.uninstallString + "\"");
    for (const std::string& started : report.started)
        lines.push_back("started  " + started);
    for (const PendingOperation& pending : report.pending) {
        if (pending.to.empty())
            lines.push_back("pending  delete " + pending.from + " at the next start of Windows");
        else
            lines.push_back("pending  rename " + pending.from + " to " + pending.to + " at the next start of Windows");
    }
    return lines;
}

// The outcome line: what the run came to, and against the expectation
// when that is not "installed".
std::string OutcomeLine(const TryReport& report)
{
    TryOutcome outcome = OutcomeOf(report);
    std::string line = std::string("-- outcome: ") + OutcomeName(outcome);
    if (report.expected != TryOutcome::Installed)
        line += outcome == report.expected ? ", as expected" : std::string(", expected ") + OutcomeName(report.expected);
    return line;
}

// The wininit.ini lines, as they are kept (indented, one a line).
std::vector<std::string> RenameLines(const TryReport& report)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < report.wininitRenames.size()) {
        std::size_t end = report.wininitRenames.find('\n', start);
        if (end == std::string::npos)
            end = report.wininitRenames.size();
        lines.push_back(report.wininitRenames.substr(start + 2, end - start - 2));
        start = end + 1;
    }
    return lines;
}

// A position as a JSON number (the bar's positions are whole numbers), or
// as a string should one not be.
std::string JsonNumber(const std::string& text)
{
    bool digits = !text.empty() && text.size() < 12;
    for (std::size_t i = 0; i < text.size(); ++i)
        digits = digits && (std::isdigit(static_cast<unsigned char>(text[i])) || (i == 0 && text[i] == '-' && text.size() > 1));
    return digits ? text : JsonString(text);
}

std::string JsonList(const std::vector<std::string>& texts)
{
    std::string json = "[";
    for (std::size_t i = 0; i < texts.size(); ++i)
        json += (i == 0 ? "" : ", ") + JsonString(texts[i]);
    return json + "]";
}

const char* ChangeWord(FileChangeKind kind)
{
    return kind == FileChangeKind::Created ? "created" : kind == FileChangeKind::Changed ? "changed" : "removed";
}

}  // namespace

const char* OutcomeName(TryOutcome outcome)
{
    for (const OutcomeWord& word : OUTCOME_WORDS)
        if (word.outcome == outcome)
            return word.name;
    return "";
}

bool ParseOutcome(const std::string& name, TryOutcome& outcome)
{
    for (std::size_t i = 0; i < EXPECTABLE_OUTCOMES; ++i) {
        if (name == OUTCOME_WORDS[i].name) {
            outcome = OUTCOME_WORDS[i].outcome;
            return true;
        }
    }
    return false;
}

TryOutcome OutcomeOf(const TryReport& report)
{
    if (report.timedOut)
        return TryOutcome::TimedOut;
    int status = InstallerExit(report);
    if (status < 0)
        return TryOutcome::NotSeen;
    if (!IsExitStatus("exit " + std::to_string(status), status))
        return TryOutcome::Crashed;
    if (status == INSTALLER_EXIT_INSTALLED || status == INSTALLER_EXIT_AT_RESTART)
        return TryOutcome::Installed;
    if (status == INSTALLER_EXIT_DECLINED)
        return TryOutcome::Declined;
    const std::string damagedBox = std::string(" text=\"") + DAMAGED_FILE_TEXT + "\" ";
    for (const std::string& event : report.events)
        if (IsBox(event) && event.find(damagedBox) != std::string::npos)
            return TryOutcome::Damaged;
    return TryOutcome::Failed;
}

void FindAnswerFaults(const std::string& answers, TryReport& report)
{
    std::vector<std::string> given;
    std::size_t start = 0;
    while (!answers.empty() && start <= answers.size()) {
        std::size_t end = answers.find(',', start);
        if (end == std::string::npos)
            end = answers.size();
        given.push_back(answers.substr(start, end - start));
        start = end + 1;
    }
    std::size_t boxes = 0;
    for (const std::string& event : report.events) {
        if (!IsBox(event))
            continue;
        std::string number = std::to_string(++boxes);
        std::string buttons = BoxField(event, "buttons");
        if (boxes > given.size())
            report.answerFaults.push_back("box " + number + " (buttons " + buttons +
                                          "): no answer left; it was closed with its first button");
        else if (BoxField(event, "answer") == "none")
            report.answerFaults.push_back("box " + number + " (buttons " + buttons + "): answer '" +
                                          given[boxes - 1] +
                                          "' is none of its buttons; it was closed with its first button");
    }
    if (given.size() > boxes) {
        std::string left;
        for (std::size_t i = boxes; i < given.size(); ++i)
            left += (left.empty() ? "" : ",") + given[i];
        report.answerFaults.push_back("answers left over: " + left + " (" + std::to_string(given.size()) +
                                      " given, " + std::to_string(boxes) + (boxes == 1 ? " box" : " boxes") +
                                      " shown)");
    }
}

int TryExitStatus(const TryReport& report)
{
    TryOutcome outcome = OutcomeOf(report);
    int status = 0;
    if (outcome != report.expected) {
        if (report.expected == TryOutcome::Installed)
            std::fprintf(stderr, "saverpack: try: the installer did not install: %s\n", OutcomeName(outcome));
        else
            std::fprintf(stderr, "saverpack: try: expected %s, the outcome was %s\n", OutcomeName(report.expected),
                         OutcomeName(outcome));
        status = 1;
    }
    if (!report.answerFaults.empty()) {
        std::fprintf(stderr, "saverpack: try: the answers did not fit the boxes: %s%s\n",
                     report.answerFaults.front().c_str(), report.answerFaults.size() > 1 ? " (and more)" : "");
        status = 1;
    }
    for (const std::string& fault : report.pictureFaults) {
        std::fprintf(stderr, "saverpack: try: %s\n", fault.c_str());
        status = 1;
    }
    return status;
}

void PrintReportHeading(const TryReport& report, bool json)
{
    if (json)
        return;
    Printf("saverpack try: %s\n", report.heading.c_str());
    std::fflush(stdout);
}

void PrintReport(const TryReport& report)
{
    std::string text = "-- what a person would have seen\n";
    if (!report.eventsRecorded)
        text += "  (this saverpack carries no end-to-end driver: boxes were not recorded)\n";
    std::vector<ProgressRun> runs;
    for (const std::string& line : SeenLines(report, runs))
        text += "  " + line + "\n";
    if (report.timedOut)
        text += "  the run did not end within " + std::to_string(report.timeLimitSeconds) +
                " seconds and was stopped\n";
    text += "-- what it did to the machine\n";
    for (const std::string& line : MachineLines(report))
        text += "  " + line + "\n";
    if (!report.wininitRenames.empty())
        text += "  pending  wininit.ini [Rename]:\n" + report.wininitRenames;
    if (!report.answerFaults.empty()) {
        text += "-- answers that did not fit\n";
        for (const std::string& fault : report.answerFaults)
            text += "  " + fault + "\n";
    }
    if (!report.pictures.empty() || !report.pictureFaults.empty())
        text += "-- pictures\n";
    for (const std::string& picture : report.pictures)
        text += "  " + picture + "\n";
    for (const std::string& fault : report.pictureFaults)
        text += "  " + fault + "\n";
    if (!report.keptFolder.empty()) {
        const char* what = report.side == TrySide::Wine ? "prefix" : "sandbox";
        const char* variable = report.side == TrySide::Wine ? "WINEPREFIX" : "HOSTWIN_SANDBOX";
        text += std::string("-- the ") + what + " is kept in " + report.keptFolder + " (" + variable + "=" +
                report.keptFolder + ")\n";
    }
    Print(text + OutcomeLine(report) + "\n");
    std::fflush(stdout);
}

void PrintReportJson(const TryReport& report)
{
    std::vector<ProgressRun> runs;
    std::vector<std::string> seen = SeenLines(report, runs);
    std::string json = "{\n";
    json += "  \"side\": \"" + std::string(report.side == TrySide::Wine ? "wine" : "host") + "\",\n";
    json += "  \"heading\": " + JsonString(report.heading) + ",\n";
    json += std::string("  \"eventsRecorded\": ") + (report.eventsRecorded ? "true" : "false") + ",\n";
    json += "  \"seen\": " + JsonList(seen) + ",\n";
    json += "  \"progress\": [";
    for (std::size_t i = 0; i < runs.size(); ++i)
        json += (i == 0 ? "" : ", ") + std::string("{\"first\": ") + JsonNumber(runs[i].first) +
                ", \"last\": " + JsonNumber(runs[i].last) + ", \"positions\": " + std::to_string(runs[i].count) +
                ", \"sampled\": " + (report.side == TrySide::Wine ? "true" : "false") + "}";
    json += "],\n";
    int status = InstallerExit(report);
    json += "  \"exitStatus\": " + (status < 0 ? std::string("null") : std::to_string(status)) + ",\n";
    json += std::string("  \"timedOut\": ") + (report.timedOut ? "true" : "false") + ",\n";
    json += "  \"files\": [";
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        const FileChange& file = report.files[i];
        json += std::string(i == 0 ? "" : ", ") + "{\"change\": \"" + ChangeWord(file.kind) +
                "\", \"path\": " + JsonString(file.path);
        if (file.kind != FileChangeKind::Removed)
            json += ", \"size\": " + SizeText(file.size);
        if (file.kind == FileChangeKind::Changed)
            json += ", \"oldSize\": " + SizeText(file.oldSize);
        json += "}";
    }
    json += "],\n";
    json += "  \"screensaverProgram\": " + JsonString(report.screensaverProgram) + ",\n";
    json += "  \"screenSaveActive\": " + JsonString(report.screenSaveActive) + ",\n";
    json += "  \"uninstallEntries\": [";
    for (std::size_t i = 0; i < report.uninstallEntries.size(); ++i) {
        const UninstallEntry& entry = report.uninstallEntries[i];
        json += std::string(i == 0 ? "" : ", ") + "{\"name\": " + JsonString(entry.name) +
                ", \"displayName\": " + JsonString(entry.displayName) +
                ", \"uninstallString\": " + JsonString(entry.uninstallString) + "}";
    }
    json += "],\n";
    json += "  \"started\": " + JsonList(report.started) + ",\n";
    json += "  \"pending\": [";
    for (std::size_t i = 0; i < report.pending.size(); ++i)
        json += std::string(i == 0 ? "" : ", ") + "{\"from\": " + JsonString(report.pending[i].from) +
                ", \"to\": " + (report.pending[i].to.empty() ? "null" : JsonString(report.pending[i].to)) + "}";
    json += "],\n";
    json += "  \"wininitRenames\": " + JsonList(RenameLines(report)) + ",\n";
    json += "  \"answerFaults\": " + JsonList(report.answerFaults) + ",\n";
    json += "  \"pictures\": " + JsonList(report.pictures) + ",\n";
    json += "  \"pictureFaults\": " + JsonList(report.pictureFaults) + ",\n";
    json += "  \"keptFolder\": " + (report.keptFolder.empty() ? std::string("null") : JsonString(report.keptFolder)) +
            ",\n";
    TryOutcome outcome = OutcomeOf(report);
    json += "  \"outcome\": " + JsonString(OutcomeName(outcome)) + ",\n";
    json += "  \"expected\": " + JsonString(OutcomeName(report.expected)) + ",\n";
    json += std::string("  \"success\": ") +
            (outcome == report.expected && report.answerFaults.empty() && report.pictureFaults.empty() ? "true"
                                                                                                        : "false") +
            "\n}\n";
    Print(json);
    std::fflush(stdout);
}
