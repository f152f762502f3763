// The installer program: the hidden window and driver, the installation
// sequence, and the progress dialog with the message boxes. One thread runs
// everything; the procedures below share the module-level state declared
// here, which lives for the whole process.
//
// A run: WinMain registers the hidden window's class and creates the
// window, whose WM_CREATE posts WM_INSTALLER_RUN. That message runs
// RunInstaller to its end: the settings are unscrambled, the question is
// asked, InstallScreensaver runs (straight away, or inside the progress
// dialog once it has been painted), and the finishing action follows a
// successful run. Then the window destroys itself and the process exits
// with ExitStatus (contract.h: INSTALLER_EXIT_INSTALLED and the others).
//
// A command line whose one argument is /S (in either case) asks for a
// silent installation: no question, no dialog, no message and no finishing
// action (so no README either); the exit status alone tells how it ended.
//
// Window messages are dispatched in the middle of the installation by the
// message boxes, the modal progress dialog and PumpMessages (the codec's
// yield hook), so the window procedures are re-entered; InstallPending
// keeps the installation from starting twice.
#pragma once

#include "base/in_register.h"
#include "installer/contract.h"
#include "installer/resource.h"
#include "platform/win32.h"

#include <cstdint>

// Posted by the hidden window to itself when it is created: run the installer.
constexpr UINT WM_INSTALLER_RUN = WM_USER + 1;
// Posted by the progress dialog to itself on every paint: start installing.
constexpr UINT WM_PROGRESS_START = WM_USER + 3;

inline constexpr char INSTALLER_CLASS_NAME[] = "ViDuzizadod";
inline constexpr char DISPLAY_PROPERTIES_TITLE[] = "Display Properties";

constexpr std::int32_t WINDOW_NAME_SIZE = 64;
constexpr std::int32_t README_PATH_SIZE = 256;

// The length of the text in a settings field of size bytes: up to its NUL,
// and never more than size - 1, so that a field whose terminator is
// missing is read as cut at its last byte instead of running on into the
// next field.
inline std::int32_t FieldLength(const char* field, std::int32_t size)
{
    std::int32_t n = 0;
    while (n < size - 1 && field[n] != '\0')
        ++n;
    return n;
}

// ---- the program's state ---------------------------------------------------

// The program's small state, in one record: a procedure that reads several
// of its fields reaches them through ThisProgram(), from one register, each
// within a one-byte displacement and without a relocation of its own. The
// names below are the fields, for every other use.
struct ProgramState {
    // The program's instance: icon, dialog template and message-box icon.
    HINSTANCE instance;
    // The hidden window: owner of every message box and of the progress
    // dialog.
    HWND window;
    // The progress dialog while it is open, else null.
    HWND progressDialog;
    // The process's exit code: INSTALLER_EXIT_FAILED until the run ends
    // otherwise.
    int exitStatus;
    // PumpMessages calls so far.
    std::int32_t pumpCounter;
    // Running sum of the byte counts given to AdvanceProgress.
    std::int32_t progressBytes;
    // Set by the start-up probe when the helper library is missing or
    // older than version 2.
    bool installHelperDll;
    // Set by InstallScreensaver exactly when the installation went through.
    bool installSucceeded;
    // Set from the command line: a silent installation (/S).
    bool silent;
    // Cleared when the installation starts (in the dialog or directly);
    // never set again.
    bool installPending;
    // Cleared by the first message ShowMessageOnce shows.
    bool messageAvailable;
    // The buffers of the run, here too: the procedures that fill them
    // reach them from the register that holds the record (all three start
    // within a one-byte displacement of it). Each is described at its
    // name below.
    PatchRecordBytes patchRecord;
    char windowName[WINDOW_NAME_SIZE];
    char readmePath[README_PATH_SIZE];
};

// Defined by the driver (driver.cpp).
extern ProgramState Program;

inline HINSTANCE& InstallerInstance = Program.instance;
inline HWND& InstallerWindow = Program.window;
inline HWND& ProgressDialog = Program.progressDialog;
inline int& ExitStatus = Program.exitStatus;
inline std::int32_t& PumpCounter = Program.pumpCounter;
inline std::int32_t& ProgressBytes = Program.progressBytes;
inline bool& InstallHelperDll = Program.installHelperDll;
inline bool& InstallSucceeded = Program.installSucceeded;
inline bool& Silent = Program.silent;
inline bool& InstallPending = Program.installPending;
inline bool& MessageAvailable = Program.messageAvailable;

inline ProgramState& ThisProgram()
{
    return *InRegister(&Program);
}

// ---- driver (driver.cpp) -------------------------------------------------

// SaverFileName without its last four characters (its extension); empty
// when the name is shorter than that. Caption of every message box, title
// of the progress dialog, and the window title looked for under the
// display settings window.
inline char (&WindowName)[WINDOW_NAME_SIZE] = Program.windowName;

// The program entry. commandLine is the whole command line, the program's
// name first, as GetCommandLineA gives it (null: no arguments). Returns
// ExitStatus; INSTALLER_EXIT_FAILED at once when the window class cannot be
// registered or the hidden window cannot be created, since then no
// message would ever end the loop.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

// 1 when the command line's one argument after the program's name is /S or
// /s, blanks around it allowed; 0 for any other command line or null.
int IsSilentCommandLine(const char* commandLine);

// The installer file is damaged: shows DAMAGED_FILE_TEXT (the run's one
// message) and sets ExitStatus to INSTALLER_EXIT_FAILED.
void ReportDamagedFile();

// The hidden window's procedure: WM_CREATE keeps the window and posts
// WM_INSTALLER_RUN; WM_INSTALLER_RUN runs RunInstaller, then hands
// DefWindowProc WM_CLOSE in its place, which destroys the window, and
// returns its result; WM_DESTROY posts the quit message.
LRESULT CALLBACK InstallerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The driver: unscrambles the settings, derives WindowName, probes the
// helper library, asks ConfirmText, installs (inside the progress dialog
// when ShowProgress is set and ProgressText is not empty, and directly when
// that dialog cannot be made), then runs the finishing action after a
// success and hands the foreground back. A silent run asks nothing,
// installs directly and ends there.
void RunInstaller();

// Runs the finishing action FinishAction names: 1 runs FinishCommand, 2
// starts the installed screensaver with " /s", 3 opens the README and has
// it deleted at the next start of Windows (or at once when it does not
// open). Returns 1 exactly when FinishAction is 0, meaning that the
// foreground is to be handed back.
int RunFinishAction();

// Gives the foreground to the first of the top 64 windows of the Z order
// that is a window, not minimised, visible, titled and not topmost.
void RestoreForegroundWindow();

// ---- installation sequence (sequence.cpp) --------------------------------

// The temporary directory and ReadmeFileName, where finishing action 3
// finds the README; empty until the sequence writes it.
inline char (&ReadmePath)[README_PATH_SIZE] = Program.readmePath;
// The record patched into the screensaver program while it is copied:
// PATCH_RECORD_TEMPLATE, its value byte set from the settings before the
// copy (contract.h).
inline PatchRecordBytes& PatchRecord = Program.patchRecord;

// Installs the screensaver from the program's own file, as one
// transaction. First every file is written under a name of its own beside
// its final one (the final path and ".~new"): the screensaver file
// (program entry, patched unless PatchSwitch is set, and up to two data
// entries), the extra file, the player file and the helper library in the
// Windows directory, and the README for finishing action 3 in the
// temporary directory. Only when all are whole are they put in place, in
// that order: an older copy is first moved aside (the final path and
// ".~old"), then the new file takes the final name. Then the uninstall
// entry, system.ini's SCRNSAVE.EXE line and the active-screensaver switch
// are written, and the older copies deleted.
//
// A failure at any point puts everything back: the new files go, the older
// copies get their names back, an uninstall key made here goes, and
// FailText shows (INSTALLER_EXIT_FAILED). A final file in use (a sharing violation
// when it is moved aside) is replaced at the next start of Windows instead
// (DeleteAtReboot): DoneText shows as usual and the status is
// INSTALLER_EXIT_AT_RESTART. A file without a directory at its end, whose
// directory lost records, or whose whole-file check does not match
// (InputArchiveIsWhole) is damaged: the damaged-file message shows before
// anything is written (ReportDamagedFile), and nothing else happens. Closes the
// progress dialog and both archives on every path. The outcome is left in
// InstallSucceeded and ExitStatus; the result is always 0.
int InstallScreensaver();

// ---- progress dialog and messages (progress.cpp) --------------------------

// The progress dialog's procedure (template PROGRESS_DIALOG). WM_INITDIALOG
// centres the dialog, sets its text, the bar's range (ProgressTotal in
// kilobytes) and title, and points the codec's hooks at AdvanceProgress
// and PumpMessages; every WM_PAINT posts WM_PROGRESS_START, the first of
// which runs InstallScreensaver. Only EndProgressDialog ends the dialog.
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Ends the progress dialog when it is open; otherwise nothing.
void EndProgressDialog();

// The codec's yield hook: on every 128th call dispatches the thread's
// waiting messages, ending the pass at the third WM_PAINT in a row (which
// is dropped undispatched).
void PumpMessages();

// Takes the thread's next waiting message, if any, off its queue
// (PeekMessageA with PM_REMOVE). Returns whether there was one.
BOOL TakeMessage(MSG* message);

// The codec's progress hook: adds bytes to ProgressBytes and moves the bar
// to ProgressBytes in kilobytes when the dialog is open.
void AdvanceProgress(std::int32_t bytes);

// Shows the run's one message: an empty text does nothing; otherwise the
// dialog is ended, and text is shown if no message has been shown yet
// (and the run is not silent: WinMain clears MessageAvailable then).
void ShowMessageOnce(const char* text);

// A message box owned by the hidden window with the program's icon;
// style is MB_OK or MB_YESNO. Returns the button that closed it (IDYES...).
int ShowMessage(const char* text, const char* caption, UINT style);

// ---- damaged files (check.cpp) --------------------------------------------

// Whether the settings block read by ReadParamBlock is one an installer
// builder writes: the length exactly SETTINGS_SIZE and every field sound
// (SettingsRecordIsSound, contract.h). Checked before anything is shown.
bool SettingsAreSound();

