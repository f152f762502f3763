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
