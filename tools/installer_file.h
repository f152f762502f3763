// Installer files as the builder makes and reads them.
//
// An installer file is the installer program with the 872 payload bytes of
// its settings parameter block ("3U3G", length 872, payload) replaced by a
// settings record scrambled with the default key, followed by a glue
// archive whose directory ends the file; record 0 of that archive is the
// program itself, stored at offset 0.
#pragma once

#include "installer/settings.h"
#include "tools/cli.h"
#include "tools/manifest.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


// The offset of the one settings block ("3U3G" followed by the length 872,
// little-endian) within bytes [begin, end) of image. Throws ToolError
// (naming what) when there is none or more than one.
std::size_t FindSettingsBlock(const ByteVector& image, std::size_t begin, std::size_t end,
                              const std::string& what);

// The part of the installer file at path (fileSize bytes) that holds the
// program: record 0 of its glue archive when that is a stored entry, else
// the whole file.
void ProgramRange(const std::string& path, std::size_t fileSize, std::size_t& begin, std::size_t& end);

// Writes settings, scrambled with the default key, as the payload of the
// block at offset block.
void WriteSettingsBlock(ByteVector& image, std::size_t block, const InstallerSettings& settings);

// The plain settings of the block at offset block.
InstallerSettings ReadSettingsBlock(const ByteVector& image, std::size_t block);

// Zeroes the time stamp of the PE file header, when image is a PE program,
// so that the same input always gives the same bytes. Returns whether it
// found a PE header.
bool ClearPeTimeStamp(ByteVector& image);

// The installer program built into the tool for a target: false when this
// build of the tool carries none for it.
bool BuiltInInstaller(InstallerTarget target, const std::uint8_t*& data, std::size_t& size);

// The end-to-end driver built into the tool for a target (the Windows
// program that `saverpack try` runs the installer with): false when none.
bool BuiltInDriver(InstallerTarget target, const std::uint8_t*& data, std::size_t& size);

// What is wrong with a settings record by the rules of contract.h
// (SettingsFieldIsSound), one text a field that breaks its rule, naming
// the field; empty for a sound record.
std::vector<std::string> SettingsProblems(const InstallerSettings& settings);

// The settings problems of the installer file at path, whose archive is
// open as the input archive, as the installer would find them: a settings
// block ("3U3G") in the program (record 0 when stored, else the whole
// file) whose length is not 872, or the problems of its record. Empty when
// the file holds no settings block at all (a glue archive that is no
// installer file).
std::vector<std::string> InstallerFileSettingsProblems(const std::string& path);

// What is wrong with the open input archive as a whole, as the installer
// judges it (InputArchiveIsWhole with DIGEST_ENTRY): records lost from its
// directory, or a whole-file check that does not match. Empty when
// nothing is, also for an archive without the check.
std::string WholeArchiveProblem();

// Writes the whole-file check into the installer file at path, whose
// archive (ending the file, not signed) holds an inline DIGEST_ENTRY record
// of 4 bytes: computes InputArchiveDigest and rewrites the directory with
// it. Throws ToolError naming name on failure. Uses the archive module (it
// resets it).
void SealInstallerFile(const std::string& path, const std::string& name);
