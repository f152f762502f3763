// The end-to-end driver: starts an installer file, answers its message
// boxes from a script, watches its progress dialog and writes what a person
// would have seen to a plain-text transcript, one line per event.
//
//   e2e_driver TRANSCRIPT ANSWERS PROGRAM [TIMEOUT_SECONDS [ARGUMENTS]]
//
// ARGUMENTS follow the program's quoted path on its command line. With
// E2E_HOLD_FILE naming a file, the driver keeps that file open (others may
// read it, not write, rename or delete it) from before the program starts
// until it ends: a file in use, as a running screensaver's is.
//
// ANSWERS is a comma-separated list of yes, no, ok (or "-" for none), used
// in order, one per message box. The transcript's lines:
//
//   start PROGRAM
//   box caption="..." text="..." buttons=yes,no icon=yes answer=yes
//   dialog title="..." text="..." range=0..97
//   progress 12
//   dialog closed
//   exit 0
//
// A box for which the script has no answer left (or whose buttons lack the
// answer) is recorded with answer=none and closed with its first button, so
// that the run still ends; a program that does not end within the timeout
// (30 s by default) is terminated and recorded as "timeout". Texts are
// quoted, with backslash, quotation mark, CR and LF escaped as \\ \" \r \n.
// With E2E_FACTS naming a file in its environment, the driver also writes
// there what a person sees of the progress dialog but no transcript line
// says, one fact a line:
//
//   common-controls C:\windows\winsxs\...\comctl32.dll
//       every common controls library its process loaded (";" between)
//   text-height 26 of 52
//       the text's height in pixels once its words wrap at the dialog's
//       font, and its field's
//
// With E2E_PICTURES naming a folder, the driver asks for a picture of each
// box before it answers it, and of the progress dialog once it has seen
// it: it writes NN.want in that folder (NN counts from 01), one line
// "LEFT TOP RIGHT BOTTOM KIND" (the window's place on the screen; KIND is
// box or dialog) followed by the places of its visible controls, and waits until whoever takes the pictures removes the
// file (at most PICTURE_WAIT_MS). The installer's threads are suspended
// while the dialog's picture is taken, so that it is taken as shown; when
// the dialog is not on the screen yet, the taker leaves NN.undrawn beside
// the request it removes, and the driver lets the installer run a moment
// and asks again under the same number.
//
// The driver's own exit code is 0 when the program ended by itself, 1
// otherwise, 2 for wrong arguments.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Wine's message box puts its icon in control 1088, Windows in control 20;
// the text is control 0xFFFF in both.
constexpr int BOX_TEXT_ID = 0xFFFF;
constexpr int BOX_ICON_IDS[] = {1088, 20};
constexpr int PROGRESS_BAR_ID = 1000;
constexpr int PROGRESS_TEXT_ID = 1001;
constexpr UINT SEND_TIMEOUT_MS = 5000;
constexpr DWORD PICTURE_WAIT_MS = 15000;
// A dialog just seen may not be on the screen yet: the installer runs on
// for this long at a time until it is, this many times at most.
constexpr DWORD DIALOG_DRAW_MS = 1;
constexpr int DIALOG_DRAW_TRIES = 100;

struct Button {
    int id;
    const char* name;
};
constexpr Button BUTTONS[] = {{IDOK, "ok"},         {IDCANCEL, "cancel"}, {IDABORT, "abort"},
                              {IDRETRY, "retry"},   {IDIGNORE, "ignore"}, {IDYES, "yes"},
                              {IDNO, "no"}};

FILE* Transcript = nullptr;
FILE* Facts = nullptr;
DWORD TargetProcess = 0;
HANDLE TargetHandle = nullptr;
std::vector<std::string> Answers;
std::size_t NextAnswer = 0;
std::vector<HWND> SeenBoxes;
HWND Dialog = nullptr;
LRESULT LastPosition = -1;
std::string PictureFolder;
int PicturesAsked = 0;

void Line(const std::string& text)
{
    std::fprintf(Transcript, "%s\n", text.c_str());
    std::fflush(Transcript);
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// A message to a window of the installer: it is answered only when the
// installer's thread takes messages, so the wait is bounded.
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool* answered = nullptr)
{
    DWORD_PTR result = 0;
    LRESULT ok = SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL,
                                     SEND_TIMEOUT_MS, &result);
    if (answered != nullptr)
        *answered = ok != 0;
    return static_cast<LRESULT>(result);
}

std::string TextOf(HWND window)
{
    char buffer[1024] = "";
    if (window != nullptr)
        Ask(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

std::string ClassOf(HWND window)
{
    char buffer[256] = "";
    GetClassNameA(window, buffer, sizeof buffer);
    return buffer;
}

bool IsProgressDialog(HWND window)
{
    HWND bar = GetDlgItem(window, PROGRESS_BAR_ID);
    return bar != nullptr && ClassOf(bar) == "msctls_progress32";
}

void Fact(const std::string& text)
{
    if (Facts != nullptr) {
        std::fprintf(Facts, "%s\n", text.c_str());
        std::fflush(Facts);
    }
}

// Every common controls library the installer's process has loaded: the
// bar's class comes from one of them, so when the one loaded is version 6
// (it lives in the side-by-side store, the older one in system32), so is
// the bar. (Another process may not read the bar's window procedure.)
void RecordCommonControls()
{
    HMODULE modules[512];
    DWORD bytes = 0;
    std::string files;
    if (EnumProcessModules(TargetHandle, modules, sizeof modules, &bytes)) {
        for (DWORD i = 0; i < bytes / sizeof modules[0] && i < 512; ++i) {
            char path[MAX_PATH];
            if (GetModuleFileNameExA(TargetHandle, modules[i], path, sizeof path) == 0)
                continue;
            std::string file = path;
            std::string name = file.substr(file.find_last_of('\\') + 1);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "comctl32.dll")
                files += (files.empty() ? "" : ";") + file;
        }
    }
    Fact("common-controls " + (files.empty() ? std::string("none") : files));
}

// How high the text is once its words wrap in the field's width, at the
// dialog's font (8-point MS Sans Serif at the screen's resolution), as a
// static text control lays it out.
void RecordTextHeight(HWND field, const std::string& text)
{
    RECT client;
    if (!GetClientRect(field, &client))
        return;
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontA(-MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE,
                             FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
    HGDIOBJ old = SelectObject(screen, font);
    RECT needed = {0, 0, client.right, 0};
    DrawTextA(screen, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    Fact("text-height " + std::to_string(needed.bottom) + " of " + std::to_string(client.bottom));
}

// Suspends (or resumes) every thread of the installer's process.
void SuspendInstaller(bool suspend)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != TargetProcess)
            continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread == nullptr)
            continue;
        if (suspend)
            SuspendThread(thread);
        else
            ResumeThread(thread);
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
}

// Adds a visible control's place on the screen to a picture request.
BOOL CALLBACK WriteControlPlace(HWND control, LPARAM request)
{
    RECT place{};
    if (IsWindowVisible(control) && GetWindowRect(control, &place))
        std::fprintf(reinterpret_cast<FILE*>(request), " %ld %ld %ld %ld", static_cast<long>(place.left),
                     static_cast<long>(place.top), static_cast<long>(place.right), static_cast<long>(place.bottom));
    return TRUE;
}

// Asks for a picture of window and waits until it is taken; false when
// the picture taker found the window not yet drawn on the screen (it then
// leaves NN.undrawn for NN.want) and another request is needed.
bool AskForPicture(HWND window, const char* kind)
{
    if (PictureFolder.empty())
        return true;
    // Shown as the window a person works in, its caption active (Wine
    // leaves the first box of a run inactive all the same).
    SetForegroundWindow(window);
    RECT place{};
    GetWindowRect(window, &place);
    char name[16];
    std::snprintf(name, sizeof name, "%02d", ++PicturesAsked);
    std::string path = PictureFolder + "\\" + name + ".want";
    std::string undrawn = PictureFolder + "\\" + name + ".undrawn";
    // Written under another name first, so that the request is seen whole.
    std::string partial = path + ".part";
    FILE* request = std::fopen(partial.c_str(), "w");
    if (request == nullptr)
        return true;
    std::fprintf(request, "%ld %ld %ld %ld %s", static_cast<long>(place.left), static_cast<long>(place.top),
                 static_cast<long>(place.right), static_cast<long>(place.bottom), kind);
    // Then the places of its controls, each of which shows something once
    // drawn (a text, an icon, a bar's edge).
    EnumChildWindows(window, WriteControlPlace, reinterpret_cast<LPARAM>(request));
    std::fprintf(request, "\n");
    std::fclose(request);
    MoveFileA(partial.c_str(), path.c_str());
    DWORD asked = GetTickCount();
    while (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES && GetTickCount() - asked < PICTURE_WAIT_MS)
        Sleep(20);
    if (!DeleteFileA(undrawn.c_str()))
        return true;
    --PicturesAsked;
    return false;
}

// The dialog's picture, taken with the installer suspended once the
// dialog is on the screen; none when it closes first.
void PictureOfDialog(HWND dialog)
{
    if (PictureFolder.empty())
        return;
    for (int tries = 0; tries < DIALOG_DRAW_TRIES; ++tries) {
        SuspendInstaller(true);
        bool shown = IsWindow(dialog) && IsWindowVisible(dialog);
        bool taken = shown && AskForPicture(dialog, "dialog");
        SuspendInstaller(false);
        if (!shown || taken)
            return;
        Sleep(DIALOG_DRAW_MS);
    }
}

void RecordDialog(HWND dialog)
{
    HWND bar = GetDlgItem(dialog, PROGRESS_BAR_ID);
    LRESULT low = Ask(bar, PBM_GETRANGE, TRUE, 0);
    LRESULT high = Ask(bar, PBM_GETRANGE, FALSE, 0);
    HWND field = GetDlgItem(dialog, PROGRESS_TEXT_ID);
    std::string text = TextOf(field);
    Line("dialog title=" + Quoted(TextOf(dialog)) + " text=" + Quoted(text) + " range="
         + std::to_string(static_cast<long long>(low)) + ".."
         + std::to_string(static_cast<long long>(high)));
    RecordCommonControls();
    RecordTextHeight(field, text);
}

void WatchDialog()
{
    if (Dialog == nullptr)
        return;
    if (!IsWindow(Dialog) || !IsWindowVisible(Dialog)) {
        Line("dialog closed");
        Dialog = nullptr;
        return;
    }
    bool answered = false;
    LRESULT position = Ask(GetDlgItem(Dialog, PROGRESS_BAR_ID), PBM_GETPOS, 0, 0, &answered);
    if (answered && IsWindow(Dialog) && position != LastPosition) {
        LastPosition = position;
        Line("progress " + std::to_string(static_cast<long long>(position)));
    }
}

void AnswerBox(HWND box)
{
    std::string buttons;
    int firstButton = 0;
    for (const Button& b : BUTTONS) {
        if (GetDlgItem(box, b.id) != nullptr) {
            buttons += (buttons.empty() ? "" : ",") + std::string(b.name);
            if (firstButton == 0)
                firstButton = b.id;
        }
    }
    bool icon = false;
    for (int id : BOX_ICON_IDS) {
        HWND control = GetDlgItem(box, id);
        if (control != nullptr && IsWindowVisible(control) && Ask(control, STM_GETICON, 0, 0) != 0)
            icon = true;
    }
    int press = 0;
    std::string answer = "none";
    if (NextAnswer < Answers.size()) {
        for (const Button& b : BUTTONS)
            if (Answers[NextAnswer] == b.name && GetDlgItem(box, b.id) != nullptr)
                press = b.id, answer = b.name;
        ++NextAnswer;
    }
    Line("box caption=" + Quoted(TextOf(box)) + " text="
         + Quoted(TextOf(GetDlgItem(box, BOX_TEXT_ID))) + " buttons=" + buttons
         + " icon=" + (icon ? "yes" : "no") + " answer=" + answer);
    AskForPicture(box, "box");
    if (press == 0)
        press = firstButton;
    if (press != 0)
        Ask(GetDlgItem(box, press), BM_CLICK, 0, 0);
}

BOOL CALLBACK VisitWindow(HWND window, LPARAM)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != TargetProcess || !IsWindowVisible(window) || ClassOf(window) != "#32770")
        return TRUE;
    if (IsProgressDialog(window)) {
        if (window != Dialog) {
            Dialog = window;
            LastPosition = -1;
            // The picture first: the dialog may close at any moment.
            PictureOfDialog(window);
            RecordDialog(window);
        }
        return TRUE;
    }
    for (HWND seen : SeenBoxes)
        if (seen == window)
            return TRUE;
    // The dialog is hidden when it ends, before a box that follows it can
    // appear: note its end first, so the transcript keeps the order.
    if (Dialog != nullptr && (!IsWindow(Dialog) || !IsWindowVisible(Dialog))) {
        Line("dialog closed");
        Dialog = nullptr;
    }
    SeenBoxes.push_back(window);
    AnswerBox(window);
    return TRUE;
}

std::vector<std::string> SplitAnswers(const std::string& text)
{
    std::vector<std::string> out;
    if (text == "-" || text.empty())
        return out;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: e2e_driver TRANSCRIPT ANSWERS PROGRAM [TIMEOUT_SECONDS [ARGUMENTS]]\n");
        return 2;
    }
    Transcript = std::fopen(argv[1], "w");
    if (Transcript == nullptr) {
        std::fprintf(stderr, "e2e_driver: cannot write %s\n", argv[1]);
        return 2;
    }
    if (const char* facts = std::getenv("E2E_FACTS"); facts != nullptr && facts[0] != '\0')
        Facts = std::fopen(facts, "w");
    if (const char* pictures = std::getenv("E2E_PICTURES"); pictures != nullptr)
        PictureFolder = pictures;
    Answers = SplitAnswers(argv[2]);
    DWORD timeoutMs = (argc >= 5 ? static_cast<DWORD>(std::atoi(argv[4])) : 30) * 1000;

    std::string commandLine = std::string("\"") + argv[3] + "\"";
    if (argc == 6)
        commandLine += std::string(" ") + argv[5];
    const char* hold = std::getenv("E2E_HOLD_FILE");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (hold != nullptr && hold[0] != '\0') {
        held = CreateFileA(hold, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (held == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "e2e_driver: cannot hold %s open\n", hold);
            return 2;
        }
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    Line(std::string("start ") + argv[3]);
    if (!CreateProcessA(argv[3], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        Line("error cannot start (" + std::to_string(GetLastError()) + ")");
        return 1;
    }
    TargetProcess = process.dwProcessId;
    TargetHandle = process.hProcess;

    DWORD started = GetTickCount();
    bool ended = false;
    while (!ended) {
        ended = WaitForSingleObject(process.hProcess, 2) == WAIT_OBJECT_0;
        EnumWindows(VisitWindow, 0);
        WatchDialog();
        if (!ended && GetTickCount() - started > timeoutMs) {
            Line("timeout");
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            return 1;
        }
    }
    if (Dialog != nullptr)
        Line("dialog closed");
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    Line("exit " + std::to_string(code));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::fclose(Transcript);
    return 0;
}
