// The contract between the installer program and every writer of installer
// files (the builder, `saverpack settings`, the tests' assembler): what an
// installer file holds, and what the installer does with it.
//
// An installer file is the installer program with its settings block
// (settings.h: "3U3G", the length 872, the record scrambled with the
// default key) filled in, followed by a glue archive (archive/format.h)
// whose directory ends the file; record 0 is the program itself, stored at
// offset 0. The installer finds its entries by name: the names of the
// screensaver's program and data, of the extra file and of the helper
// library are settings fields; the parts of the player file and the README
// have the fixed names below.
//
// A damaged file makes the installer show DAMAGED_FILE_TEXT, do nothing
// else and end with exit status 1. A file is damaged when
//   - its settings block does not have the length 872, or its record
//     breaks a rule of SETTINGS_FIELDS (SettingsRecordIsSound), found
//     before anything is shown;
//   - its end was read in full without finding a directory there
//     (OpenInputArchive fails at stage OPEN_STAGE_SEARCHED), or the
//     directory found claims fewer records than its run holds (a file cut
//     by whole records inside its directory);
//   - it carries a DIGEST_ENTRY that does not match its bytes.
// Any other failure to read it is a failed installation (FailText).
#pragma once

#include "installer/settings.h"

#include <array>
#include <cstddef>
#include <cstdint>

// ---- entry names --------------------------------------------------------

// What a builder names record 0, the installer program itself. The
// installer never looks for it by name.
inline constexpr char INSTALLER_ENTRY_NAME[] = "INSTALLER";

// The player file: ENTRY_PROJECTOR alone, or ENTRY_STUB, ENTRY_PROJECTOR
// and ENTRY_SWFTERM back to back when there is an ENTRY_STUB.
inline constexpr char ENTRY_STUB[] = "STUB";
inline constexpr char ENTRY_PROJECTOR[] = "PROJECTOR";
inline constexpr char ENTRY_SWFTERM[] = "SWFTERM";
// The README that FINISH_OPEN_README opens, written to the temporary
// directory as ReadmeFileName.
inline constexpr char ENTRY_README[] = "README";

// What a builder names the entries whose names are settings fields, when
// the author gives no other name.
inline constexpr char DEFAULT_MAIN_ENTRY[] = "SAVER";         // MainEntryName
inline constexpr char DEFAULT_DATA_ENTRY[] = "DATA";          // DataEntryName
inline constexpr char DEFAULT_SECOND_DATA_ENTRY[] = "DATA2";  // SecondDataEntryName
inline constexpr char DEFAULT_EXTRA_ENTRY[] = "EXTRA";        // ExtraEntryName
inline constexpr char DEFAULT_HELPER_ENTRY[] = "DLL";         // HelperDllEntryName

// The whole-file check: an inline entry of this name holds the CRC-32
// (archive/digest.h) of the archive, as InputArchiveDigest computes it, in
// its 4 data bytes, little-endian. The builder writes it last; the
// installer compares it before it writes anything. A file without it (an
// older builder, another writer) is installed as before.
inline constexpr char DIGEST_ENTRY[] = "CRC32";

// ---- finishing actions (FinishAction) -----------------------------------

constexpr std::uint8_t FINISH_NONE = 0;         // hand the foreground back
constexpr std::uint8_t FINISH_RUN_COMMAND = 1;  // run FinishCommand
constexpr std::uint8_t FINISH_START_SAVER = 2;  // start the screensaver with " /s"
constexpr std::uint8_t FINISH_OPEN_README = 3;  // open the README, delete it at the next start
constexpr std::uint8_t FINISH_ACTION_COUNT = 4;

// The words a manifest and `saverpack settings` use for the actions, by code.
inline constexpr const char* FINISH_ACTION_WORDS[FINISH_ACTION_COUNT] = {"none", "run", "start", "readme"};

// ---- the patch record ---------------------------------------------------

// Written over the first patch marker (scrambler/patch.h) of the
// screensaver program while it is copied, unless PatchSwitch is set: the
// marker must be followed by PATCH_RECORD_SIZE bytes of room. The record is
// PATCH_RECORD_TEMPLATE with byte PATCH_VALUE_BYTE set to
// (PatchValueA - PatchValueB) mod 256.
constexpr std::int32_t PATCH_RECORD_SIZE = 20;
constexpr std::int32_t PATCH_VALUE_BYTE = 5;
using PatchRecordBytes = std::array<std::uint8_t, PATCH_RECORD_SIZE>;
inline constexpr PatchRecordBytes PATCH_RECORD_TEMPLATE = {0x07, 0x00, 0x00, 0x00, 0x32};

// ---- exit status ----------------------------------------------------------

// What the installer program's process ends with, so that a script that
// runs it (a silent installation with /S above all) learns the outcome.
constexpr int INSTALLER_EXIT_INSTALLED = 0;   // the screensaver is installed
constexpr int INSTALLER_EXIT_FAILED = 1;      // FailText, or the file is damaged: nothing changed
constexpr int INSTALLER_EXIT_DECLINED = 2;    // the person answered No to ConfirmText
constexpr int INSTALLER_EXIT_AT_RESTART = 3;  // installed; a file in use is replaced at the next start of Windows
constexpr int INSTALLER_EXIT_COUNT = 4;

// What each exit status means, for the tools that report a run.
inline constexpr const char* INSTALLER_EXIT_WORDS[INSTALLER_EXIT_COUNT] = {
    "installed",
    "failed, or the file is damaged: nothing changed",
    "the person answered No",
    "installed; a file in use is replaced at the next start of Windows",
};

// ---- texts --------------------------------------------------------------

inline constexpr char DAMAGED_FILE_TEXT[] =
    "The installer file appears to be damaged. Please get a fresh copy.";

// ---- the settings fields ------------------------------------------------

enum class SettingsFieldKind : std::uint8_t {
    Text,       // a NUL-terminated text of at most size - 1 characters
    FileName,   // a text that names a file: a plain name (IsPlainFileName) or empty
    EntryName,  // a text that names an archive entry (set by the builder, not the author)
    Flag,       // one byte, 0 no, 1 yes
    Action,     // one byte, a FINISH_ code
    Byte,       // one byte, 0..255
    Count,      // a little-endian 32-bit count, 0..2^31-1
};

struct SettingsField {
    const char* name;
    SettingsFieldKind kind;
    std::size_t offset;
    std::size_t size;
};

#define SETTINGS_FIELD(name, kind) \
    SettingsField{#name, SettingsFieldKind::kind, offsetof(InstallerSettings, name), sizeof(InstallerSettings::name)}

// Every field of the record that the installer reads, in record order.
inline constexpr SettingsField SETTINGS_FIELDS[] = {
    SETTINGS_FIELD(SaverFileName, FileName),
    SETTINGS_FIELD(ProjectorFileName, FileName),
    SETTINGS_FIELD(ExtraFileName, FileName),
    SETTINGS_FIELD(ConfirmText, Text),
    SETTINGS_FIELD(DoneText, Text),
    SETTINGS_FIELD(FailText, Text),
    SETTINGS_FIELD(ProgressText, Text),
    SETTINGS_FIELD(PatchValueA, Byte),
    SETTINGS_FIELD(PatchSwitch, Flag),
    SETTINGS_FIELD(ShowProgress, Flag),
    SETTINGS_FIELD(FinishAction, Action),
    SETTINGS_FIELD(ReadmeFileName, FileName),
    SETTINGS_FIELD(PatchValueB, Byte),
    SETTINGS_FIELD(HelperDllName, FileName),
    SETTINGS_FIELD(FinishCommand, Text),
    SETTINGS_FIELD(HelperDllEntryName, EntryName),
    SETTINGS_FIELD(ExtraEntryName, EntryName),
    SETTINGS_FIELD(DataEntryName, EntryName),
    SETTINGS_FIELD(SecondDataEntryName, EntryName),
    SETTINGS_FIELD(MainEntryName, EntryName),
    SETTINGS_FIELD(ProgressTotal, Count),
};

#undef SETTINGS_FIELD

// The list is in record order, its fields lie inside the record and none
// overlaps the next.
constexpr bool SettingsFieldsInRecordOrder()
{
    std::size_t end = 0;
    for (const SettingsField& field : SETTINGS_FIELDS) {
        if (field.offset < end)
            return false;
        end = field.offset + field.size;
    }
    return end <= SETTINGS_SIZE;
}
static_assert(SettingsFieldsInRecordOrder());

constexpr bool IsTextField(SettingsFieldKind kind)
{
    return kind == SettingsFieldKind::Text || kind == SettingsFieldKind::FileName ||
           kind == SettingsFieldKind::EntryName;
}

// ---- what a sound record is ---------------------------------------------
//
// The rules a writer keeps and the installer checks before it shows
// anything: a record that breaks one is damaged. They are the kinds'
// ranges above, nothing more, so every record a writer following them
// makes is sound (empty texts and names included). Reserved bytes are
// never looked at.

// A plain file name: length characters holding no folder separator
// ('\\' or '/'), no drive (':'), and not made of dots and spaces alone
// ("." and ".." name folders, and Windows drops trailing dots and spaces,
// so ". ." would too).
bool IsPlainFileName(const char* name, std::size_t length);

// Whether the size bytes at field hold a sound value of that kind: a text
// ends within its field (a NUL is there), a FileName is a plain name or
// empty, a Flag is 0 or 1, an Action a FINISH_ code, a Count not negative.
bool SettingsFieldIsSound(const std::uint8_t* field, SettingsFieldKind kind, std::size_t size);

// Every field of SETTINGS_FIELDS of the plain record (SETTINGS_SIZE bytes)
// is sound.
bool SettingsRecordIsSound(const std::uint8_t* record);

static_assert(PATCH_VALUE_BYTE < PATCH_RECORD_SIZE);
static_assert(sizeof(InstallerSettings::FinishAction) == 1 && FINISH_OPEN_README + 1 == FINISH_ACTION_COUNT);
static_assert(sizeof(InstallerSettings::ProgressTotal) == 4);
static_assert(sizeof(DEFAULT_MAIN_ENTRY) <= sizeof(InstallerSettings::MainEntryName));
static_assert(sizeof(DEFAULT_DATA_ENTRY) <= sizeof(InstallerSettings::DataEntryName));
static_assert(sizeof(DEFAULT_SECOND_DATA_ENTRY) <= sizeof(InstallerSettings::SecondDataEntryName));
static_assert(sizeof(DEFAULT_EXTRA_ENTRY) <= sizeof(InstallerSettings::ExtraEntryName));
static_assert(sizeof(DEFAULT_HELPER_ENTRY) <= sizeof(InstallerSettings::HelperDllEntryName));
