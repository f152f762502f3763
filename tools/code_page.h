// The code pages an installer's texts and file names are written in.
//
// The installer passes its texts and file names unchanged to the ANSI
// forms of the Windows functions, which read them in the machine's ANSI
// code page (a console shows the OEM one). The author writes a manifest in
// UTF-8; the builder turns each text into the code page the manifest names
// (CodePage in [settings], 1252 by default) and refuses a character the
// code page cannot hold. Readers of installer files turn the bytes back
// into UTF-8 with the same table.
//
// Every supported code page is single-byte: bytes 0x00 to 0x7F are ASCII,
// and a table of 128 entries gives the Unicode character of each byte from
// 0x80 up (0 where the code page defines none). The tables are written
// from the published definitions of the code pages.
//
// Where the code page is kept: the settings record's first reserved bytes
// (reserved0, which the installer never reads) hold CODE_PAGE_STAMP, the
// two bytes "CP", followed by the code page's number, little-endian. The
// installer program does not change for it, and the number travels with
// the record wherever the record goes (an installer file, a bare program
// built with --stub). A record without the stamp (an older builder,
// another writer) is read as DEFAULT_CODE_PAGE, which is how a Western
// Windows shows it.
#pragma once

#include "installer/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct CodePage {
    std::uint16_t number;
    const char* name;            // such as "Western European (Windows)"
    const std::uint16_t* upper;  // 128 characters, for the bytes 0x80 to 0xFF; 0: none
};

constexpr std::uint16_t DEFAULT_CODE_PAGE = 1252;

// The code page of that number, or nullptr when it is not supported.
const CodePage* FindCodePage(std::uint32_t number);

// The numbers of the supported code pages, as a sentence: "1250, 1251,
// 1252, 437 and 850".
std::string SupportedCodePages();

// ---- UTF-8 ---------------------------------------------------------------

// The offset of the first byte of text that is not part of well-formed
// UTF-8 (overlong forms, surrogates and code points past U+10FFFF
// included), or std::string::npos when all of it is.
std::size_t FindBadUtf8(const std::string& text);

// A character as a message shows it: "'É' (U+00C9)", or only the code
// point for an invisible one.
std::string DescribeCharacter(char32_t character);

// ---- conversion ----------------------------------------------------------

// Turns the UTF-8 text into bytes of the code page. Returns true with the
// bytes in out; false with the first character the code page cannot hold
// in refused (text must be well-formed UTF-8).
bool Utf8ToCodePage(const std::string& text, const CodePage& page, std::string& out, char32_t& refused);

// Turns bytes of the code page into UTF-8. A byte the code page defines no
// character for is written as "\xNN"; exact is false when there was one.
std::string CodePageToUtf8(const std::string& bytes, const CodePage& page, bool& exact);

// ---- the stamp in the settings record --------------------------------------

constexpr std::size_t CODE_PAGE_STAMP_OFFSET = offsetof(InstallerSettings, reserved0);
constexpr std::size_t CODE_PAGE_STAMP_SIZE = 4;
inline constexpr char CODE_PAGE_STAMP[] = "CP";
static_assert(CODE_PAGE_STAMP_SIZE <= sizeof(InstallerSettings::reserved0));

// Writes the stamp naming number into the record's reserved bytes.
void StampCodePage(InstallerSettings& settings, std::uint16_t number);

// The number the record's stamp names, or 0 when it carries none.
std::uint16_t StampedCodePage(const InstallerSettings& settings);

// The code page to read the record's texts in: the stamped one when it is
// supported, else DEFAULT_CODE_PAGE.
const CodePage& RecordCodePage(const InstallerSettings& settings);
