// The installation sequence.
//
// Archive failures are collected in the archive module's failure latch,
// armed at the start: after the first failure every latching operation
// does nothing, and the sequence looks at the latch only at the points
// where a failure changes what it does, deleting there what it made.
#include "installer/installer.h"

#include "archive/archive.h"
#include "archive/digest.h"
#include "installer/contract.h"
#include "installer/settings.h"
#include "scrambler/patch.h"
#include "shell/shell.h"

char ReadmePath[README_PATH_SIZE] = {};
PatchRecordBytes PatchRecord = PATCH_RECORD_TEMPLATE;

namespace {

// Closes the display settings window, so that it lets go of the
// screensaver file that is about to be replaced: first a dialog titled
// like this screensaver that belongs to it is cancelled, then the window
// is told to quit. Returns 1 when the window was there.
int CloseDisplayProperties()
{
    MSG dropped;
    HWND properties = FindWindowA(nullptr, DISPLAY_PROPERTIES_TITLE);
    if (properties == nullptr)
        return 0;
    HWND saver = FindWindowA(nullptr, WindowName);
    if (saver != nullptr && GetParent(saver) == properties) {
        SendMessageA(saver, WM_COMMAND, IDCANCEL, 0);
        PeekMessageA(&dropped, nullptr, 0, 0, PM_REMOVE);
        Sleep(100);
    }
    PostMessageA(properties, WM_QUIT, 0, 0);
    PeekMessageA(&dropped, nullptr, 0, 0, PM_REMOVE);
    Sleep(300);
    return 1;
}

// The screensaver file: the program entry (patched with PatchRecord unless
// PatchSwitch says otherwise), then the data entries that exist, the
// second one as an alias when it names the first one's data.
void BuildSaverFile(int propertiesWereOpen)
{
    HANDLE output = CreateOutputArchive(WindowsPath(Settings.SaverFileName));
    // The display settings window may hold the file a little longer after
    // it was told to quit: one more try, after a pause.
    if (ArchiveFailed() && propertiesWereOpen) {
        Sleep(500);
        EnableFailureLatch(1);
        output = CreateOutputArchive(WindowsPath(Settings.SaverFileName));
    }

    TransferFlags flags = XFER_DECOMPRESS | XFER_UNXOR;
    if (Settings.PatchSwitch == 0) {
        flags |= XFER_PATCH;
        SetPatchSource(PatchRecord.data(), PATCH_RECORD_SIZE, 0, 0);
        PatchRecord[PATCH_VALUE_BYTE] =
            static_cast<std::uint8_t>(Settings.PatchValueA - Settings.PatchValueB);
    }
    CopyEntry(Settings.MainEntryName, flags);

    if (EntryStoredSize(Settings.DataEntryName) >= 0)
        CopyEntry(Settings.DataEntryName, XFER_DECOMPRESS);
    if (EntryStoredSize(Settings.SecondDataEntryName) >= 0) {
        if (SameEntryData(Settings.DataEntryName, Settings.SecondDataEntryName))
            AddAliasEntry(Settings.SecondDataEntryName, Settings.DataEntryName);
        else
            CopyEntry(Settings.SecondDataEntryName, XFER_DECOMPRESS);
    }
    CloseArchive(output);
}

// The player file: ENTRY_PROJECTOR alone, or ENTRY_STUB, ENTRY_PROJECTOR and
// ENTRY_SWFTERM back to back when there is an ENTRY_STUB.
void BuildPlayerFile()
{
    const char* path = WindowsPath(Settings.ProjectorFileName);
    if (EntryStoredSize(ENTRY_STUB) < 0) {
        ExtractEntry(ENTRY_PROJECTOR, path);
        return;
    }
    SetConcatTarget(path);
    ExtractEntry(ENTRY_STUB, nullptr);
    ExtractEntry(ENTRY_PROJECTOR, nullptr);
    ExtractEntry(ENTRY_SWFTERM, nullptr);
    SetConcatTarget(nullptr);
}

// Writes the README into the temporary directory for finishing action 3.
// The directory is asked for with room left for one backslash, the name
// and the terminator within ReadmePath; no directory means no README and
// no finishing action.
void WriteReadme()
{
    std::int32_t nameLength = FieldLength(Settings.ReadmeFileName, sizeof Settings.ReadmeFileName);
    GetTempPathA(static_cast<DWORD>(README_PATH_SIZE - 2 - nameLength), ReadmePath);
    std::int32_t n = FieldLength(ReadmePath, README_PATH_SIZE);
    if (n == 0) {
        Settings.FinishAction = FINISH_NONE;
        return;
    }
    if (ReadmePath[n - 1] != '\\')
        ReadmePath[n++] = '\\';
    for (std::int32_t i = 0; i < nameLength; ++i)
        ReadmePath[n++] = Settings.ReadmeFileName[i];
    ReadmePath[n] = '\0';
    ExtractEntry(ENTRY_README, ReadmePath);
}

}  // namespace

int InstallScreensaver()
{
    EnableFailureLatch(1);
    HANDLE input = OpenInputArchive(nullptr);
    // The file was read to its end and holds no directory, its directory
    // lost records, or its bytes do not match its digest: it is not an
    // installer any more. Only this message, nothing else.
    if ((input == INVALID_HANDLE_VALUE && InputOpenStage() == OPEN_STAGE_SEARCHED) ||
        !InputArchiveIsWhole(DIGEST_ENTRY)) {
        CloseArchive(input);
        ShowDamagedFile();
        return 0;
    }

    if (!ArchiveFailed()) {
        BuildSaverFile(CloseDisplayProperties());
        if (EntryStoredSize(Settings.ExtraEntryName) >= 0)
            ExtractEntry(Settings.ExtraEntryName, WindowsPath(Settings.ExtraFileName));
        if (ArchiveFailed()) {
            DeleteFileA(WindowsPath(Settings.SaverFileName));
        } else {
            BuildPlayerFile();
            if (ArchiveFailed()) {
                DeleteFileA(WindowsPath(Settings.SaverFileName));
                DeleteFileA(WindowsPath(Settings.ProjectorFileName));
            } else {
                WritePrivateProfileStringA("boot", "SCRNSAVE.EXE",
                                           ShortWindowsPath(Settings.SaverFileName), "system.ini");
                SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_UPDATEINIFILE);

                if (InstallHelperDll) {
                    if (EntryStoredSize(Settings.HelperDllEntryName) >= 0)
                        ExtractEntry(Settings.HelperDllEntryName, WindowsPath(Settings.HelperDllName));
                } else {
                    AdvanceProgress(EntryOriginalSize(Settings.HelperDllEntryName));
                }

                if (Settings.FinishAction == FINISH_OPEN_README)
                    WriteReadme();
                if (!ArchiveFailed())
                    RegisterUninstall();
                // Shown also when the helper library or the README failed:
                // the screensaver itself is installed and active.
                if (Settings.DoneText[0] != '\0')
                    ShowMessageOnce(Settings.DoneText);
            }
        }
    }

    CloseArchive(input);
    EndProgressDialog();
    if (ArchiveFailed())
        ShowMessageOnce(Settings.FailText);
    InstallSucceeded = !ArchiveFailed();
    return 0;
}
