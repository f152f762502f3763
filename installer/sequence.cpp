// The installation sequence.
//
// Archive failures are collected in the archive module's failure latch,
// armed at the start: after the first failure every latching operation
// does nothing, and the sequence looks at the latch once every file is
// written. What it changes on the machine it changes as one transaction
// (InstallScreensaver in installer.h).
#include "installer/installer.h"

#include "archive/archive.h"
#include "archive/digest.h"
#include "installer/contract.h"
#include "installer/settings.h"
#include "scrambler/patch.h"
#include "shell/shell.h"

#include <cstring>

namespace {

constexpr bool TemplateEndsInZeros()
{
    for (std::int32_t i = PATCH_VALUE_BYTE; i < PATCH_RECORD_SIZE; ++i) {
        if (PATCH_RECORD_TEMPLATE[i] != 0)
            return false;
    }
    return true;
}
static_assert(TemplateEndsInZeros());

// The screensaver's own settings dialog: a window titled WindowName that
// the display settings window owns. Only its windows count: the progress
// dialog bears the same title, and is the installer's own.
HWND FindSaverDialog(HWND properties)
{
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, nullptr, WindowName)) != nullptr) {
        if (GetParent(window) == properties)
            return window;
    }
    return nullptr;
}

// After a message to the display settings window: takes one waiting
// message of this thread off its queue, undispatched, and gives the window
// milliseconds to act.
void DropMessageAndWait(DWORD milliseconds)
{
    MSG dropped;
    TakeMessage(&dropped);
    Sleep(milliseconds);
}

// Closes the display settings window, so that it lets go of the
// screensaver file that is about to be replaced: first the screensaver's
// dialog that belongs to it is cancelled, then the window is told to quit.
// Returns 1 when the window was there.
int CloseDisplayProperties()
{
    HWND properties = FindWindowExA(nullptr, nullptr, nullptr, DISPLAY_PROPERTIES_TITLE);
    if (properties == nullptr)
        return 0;
    HWND saver = FindSaverDialog(properties);
    if (saver != nullptr) {
        SendMessageA(saver, WM_COMMAND, IDCANCEL, 0);
        DropMessageAndWait(100);
    }
    PostMessageA(properties, WM_QUIT, 0, 0);
    DropMessageAndWait(300);
    return 1;
}

// ---- the files of one installation ----------------------------------------

// In the order they are written and put in place.
enum TargetFile { SAVER_TARGET, EXTRA_TARGET, PLAYER_TARGET, HELPER_TARGET, README_TARGET, TARGET_COUNT };

// A file is written as its final path with the suffix ".~new", in its own
// folder (so that putting it in place is a rename on one volume), and an
// older copy waits as its final path with ".~old" until the installation
// has gone through. Fixed names, not numbered ones: a run that was cut off
// leaves nothing that the next run does not write over, and a rename at
// the next start names a file that a person can tell by its name.
enum TargetPath { FINAL_PATH, NEW_PATH, OLD_PATH, TARGET_PATHS };
// Each path's suffix, SUFFIX_SIZE bytes each with its NUL: none for the
// final path.
constexpr std::size_t SUFFIX_SIZE = 6;
constexpr char PATH_SUFFIXES[] = "\0\0\0\0\0\0.~new\0.~old";
static_assert(sizeof PATH_SUFFIXES == TARGET_PATHS * SUFFIX_SIZE);

// The flags first: from the record's address each lies a one-byte
// displacement away, where after the paths each would need four.
struct Target {
    bool used;      // written in this run (perhaps only in part)
    bool setAside;  // the older copy is at oldPath
    bool placed;    // the new file is at finalPath
    bool deferred;  // in use: newPath replaces finalPath at the next start
    // Room for a path and a suffix: a path too long for the file calls
    // fails in them.
    char paths[TARGET_PATHS][SHELL_PATH_SIZE + SUFFIX_SIZE];

    char* finalPath() { return paths[FINAL_PATH]; }
    char* newPath() { return paths[NEW_PATH]; }
    char* oldPath() { return paths[OLD_PATH]; }
};
Target Targets[TARGET_COUNT];

// Takes finalPath (a WindowsPath result, or ReadmePath) as the file which
// and returns the path to write it under: empty, which no file call
// accepts, when finalPath is.
const char* NewFile(TargetFile which, const char* finalPath)
{
    // From one register: the record's address is computed once.
    Target& target = *InRegister(&Targets[which]);
    target.used = true;
    // The runtime's strlen and strcpy, not lstrlenA and lstrcpyA: two
    // imports fewer.
    std::size_t n = std::strlen(finalPath);
    for (std::int32_t k = 0; k < TARGET_PATHS; ++k) {
        std::strcpy(target.paths[k], finalPath);
        if (n != 0)
            std::strcpy(target.paths[k] + n, PATH_SUFFIXES + k * SUFFIX_SIZE);
    }
    return target.newPath();
}

// Writes the entry, when the archive has it, as the file name in the
// Windows directory, under its new name.
void ExtractIfPresent(const char* entry, TargetFile which, const char* name)
{
    if (EntryStoredSize(entry) >= 0)
        ExtractEntry(entry, NewFile(which, WindowsPath(name)));
}

// Puts every written file in place, in order: an older copy is moved
// aside, then the new file takes its name. A folder where a file goes, or
// a move that fails, fails the whole; an older copy in use (a sharing
// violation) stays, and the new file takes its place at the next start of
// Windows. Returns 1, or 0 for PutBack to undo what was done.
int PlaceFiles()
{
    WIN32_FIND_DATAA found;
    for (Target& target : Targets) {
        if (!target.used)
            continue;
        HANDLE search = FindFirstFileA(target.finalPath(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return 0;
            if (!MoveFileExA(target.finalPath(), target.oldPath(), MOVEFILE_REPLACE_EXISTING)) {
                if (GetLastError() != ERROR_SHARING_VIOLATION)
                    return 0;
                target.deferred = true;
                if (DeleteAtReboot(target.newPath(), target.finalPath()) == 0)
                    return 0;
                continue;
            }
            target.setAside = true;
        }
        if (!MoveFileExA(target.newPath(), target.finalPath(), MOVEFILE_REPLACE_EXISTING))
            return 0;
        target.placed = true;
    }
    return 1;
}

// Undoes the installation's files, last first: each older copy gets its
// name back (over the new file), a new file without one goes, and every
// file written under a new name goes. An older copy that cannot be moved
// back is renamed at the next start of Windows instead. A rename already
// registered for a file in use finds no file then, and does nothing.
void PutBack()
{
    for (std::int32_t i = TARGET_COUNT; i-- > 0;) {
        Target& target = Targets[i];
        if (!target.used)
            continue;
        if (target.setAside) {
            if (!MoveFileExA(target.oldPath(), target.finalPath(), MOVEFILE_REPLACE_EXISTING))
                DeleteAtReboot(target.oldPath(), target.finalPath());
        } else if (target.placed) {
            DeleteFileA(target.finalPath());
        }
        DeleteFileA(target.newPath());
    }
}

// After a successful installation: the older copies go (one that is still
// in use goes at the next start of Windows). Returns 1 when a file in use
// is replaced at the next start.
int DropOlderCopies()
{
    int deferred = 0;
    for (Target& target : Targets) {
        if (target.setAside && !DeleteFileA(target.oldPath()))
            DeleteAtReboot(target.oldPath(), nullptr);
        deferred |= target.deferred ? 1 : 0;
    }
    return deferred;
}

// The screensaver file: the program entry (patched with PatchRecord unless
// PatchSwitch says otherwise), then the data entries that exist, the
// second one as an alias when it names the first one's data.
void BuildSaverFile(const InstallerSettings& settings, int propertiesWereOpen)
{
    const char* path = NewFile(SAVER_TARGET, WindowsPath(settings.SaverFileName));
    HANDLE output = CreateOutputArchive(path);
    // The display settings window may hold the file a little longer after
    // it was told to quit: one more try, after a pause.
    if (ArchiveFailed() && propertiesWereOpen) {
        Sleep(500);
        EnableFailureLatch(1);
        output = CreateOutputArchive(path);
    }

    TransferFlags flags = XFER_DECOMPRESS | XFER_UNXOR;
    if (settings.PatchSwitch == 0) {
        flags |= XFER_PATCH;
        // Filled before it is handed over (SetPatchSource only keeps the
        // address), all from one register. The record starts as zeros: the
        // template's bytes before the value byte, the only ones that are
        // not.
        PatchRecordBytes& record = *InRegister(&PatchRecord);
        std::memcpy(record.data(), PATCH_RECORD_TEMPLATE.data(), PATCH_VALUE_BYTE);
        record[PATCH_VALUE_BYTE] =
            static_cast<std::uint8_t>(settings.PatchValueA - settings.PatchValueB);
        SetPatchSource(record.data(), PATCH_RECORD_SIZE, 0, 0);
    }
    CopyEntry(settings.MainEntryName, flags);

    if (EntryStoredSize(settings.DataEntryName) >= 0)
        CopyEntry(settings.DataEntryName, XFER_DECOMPRESS);
    if (EntryStoredSize(settings.SecondDataEntryName) >= 0) {
        if (SameEntryData(settings.DataEntryName, settings.SecondDataEntryName))
            AddAliasEntry(settings.SecondDataEntryName, settings.DataEntryName);
        else
            CopyEntry(settings.SecondDataEntryName, XFER_DECOMPRESS);
    }
    CloseArchive(output);
}

// The player file: ENTRY_PROJECTOR alone, or ENTRY_STUB, ENTRY_PROJECTOR and
// ENTRY_SWFTERM back to back when there is an ENTRY_STUB.
void BuildPlayerFile(const InstallerSettings& settings)
{
    const char* path = NewFile(PLAYER_TARGET, WindowsPath(settings.ProjectorFileName));
    // One call for ENTRY_PROJECTOR either way: to the file itself, or, with
    // the file as the concatenation's target, between the other two.
    std::int32_t stub = EntryStoredSize(ENTRY_STUB);
    if (stub >= 0) {
        SetConcatTarget(path);
        ExtractEntry(ENTRY_STUB, nullptr);
        path = nullptr;
    }
    ExtractEntry(ENTRY_PROJECTOR, path);
    // Opaque here, so that the compiler keeps the one call instead of
    // copying it into each case again.
    stub = Opaque(stub);
    if (stub >= 0) {
        ExtractEntry(ENTRY_SWFTERM, nullptr);
        SetConcatTarget(nullptr);
    }
}

// Writes the README into the temporary directory for finishing action 3.
// The directory is asked for with room left for one backslash, the name
// and the terminator within ReadmePath; no directory means no README and
// no finishing action.
void WriteReadme(InstallerSettings& settings)
{
    char* readmePath = InRegister(ReadmePath);
    std::int32_t nameLength = FieldLength(settings.ReadmeFileName, sizeof settings.ReadmeFileName);
    GetTempPathA(static_cast<DWORD>(README_PATH_SIZE - 2 - nameLength), readmePath);
    std::int32_t n = FieldLength(readmePath, README_PATH_SIZE);
    if (n == 0) {
        settings.FinishAction = FINISH_NONE;
        return;
    }
    if (readmePath[n - 1] != '\\')
        readmePath[n++] = '\\';
    for (std::int32_t i = 0; i < nameLength; ++i)
        readmePath[n++] = settings.ReadmeFileName[i];
    readmePath[n] = '\0';
    ExtractEntry(ENTRY_README, NewFile(README_TARGET, readmePath));
}

}  // namespace

int InstallScreensaver()
{
    InstallerSettings& settings = NearSettings();
    EnableFailureLatch(1);
    HANDLE input = OpenInputArchive(nullptr);
    // The file was read to its end and holds no directory, its directory
    // lost records, or its bytes do not match its digest: it is not an
    // installer any more. Only this message, nothing else.
    if ((input == INVALID_HANDLE_VALUE && InputOpenStage() == OPEN_STAGE_SEARCHED) ||
        !InputArchiveIsWhole(DIGEST_ENTRY)) {
        CloseArchive(input);
        ReportDamagedFile();
        return 0;
    }

    // Every file, under its new name; after the first failure the latch
    // keeps the rest from doing anything.
    if (!ArchiveFailed()) {
        BuildSaverFile(settings, CloseDisplayProperties());
        ExtractIfPresent(settings.ExtraEntryName, EXTRA_TARGET, settings.ExtraFileName);
        BuildPlayerFile(settings);
        if (InstallHelperDll) {
            ExtractIfPresent(settings.HelperDllEntryName, HELPER_TARGET, settings.HelperDllName);
        } else {
            AdvanceProgress(EntryOriginalSize(settings.HelperDllEntryName));
        }
        if (settings.FinishAction == FINISH_OPEN_README)
            WriteReadme(settings);
    }
    CloseArchive(input);

    // Then, all of them whole, in place, and the screensaver registered and
    // made the active one. The steps that can be taken back whole come
    // first: the uninstall entry, then the user's desktop setting (on NT);
    // system.ini's line is the last step that can fail.
    bool installed = !ArchiveFailed() && PlaceFiles() != 0 && RegisterUninstall() != 0;
    if (installed) {
        // The short path, in the path buffer, which neither step touches.
        const char* saverPath = ShortWindowsPath(settings.SaverFileName);
        int registered = SetDesktopScreensaver(saverPath);
        if (registered != 0
            && WritePrivateProfileStringA("boot", SCREENSAVER_NAME, saverPath, "system.ini") == 0) {
            RestoreDesktopScreensaver();
            registered = 0;
        }
        if (registered == 0) {
            RemoveNewUninstallEntry();
            installed = false;
        }
    }
    if (installed) {
        SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_UPDATEINIFILE);
        ExitStatus = DropOlderCopies() != 0 ? INSTALLER_EXIT_AT_RESTART : INSTALLER_EXIT_INSTALLED;
    } else {
        PutBack();
    }
    ShowMessageOnce(installed ? settings.DoneText : settings.FailText);
    EndProgressDialog();
    InstallSucceeded = installed;
    return 0;
}
