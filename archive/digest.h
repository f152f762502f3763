// The whole-file check of a glue archive.
//
// An archive may carry its own digest in an inline entry (the caller names
// it; an installer file names it DIGEST_ENTRY, installer/contract.h): 4
// data bytes, the CRC-32 below, little-endian. Readers that do not know the
// entry see an inline entry like any other and leave it alone.
//
// What the digest covers, in this order:
//   1. every byte of the file before the directory (from offset 0 to
//      InputArchiveEnd minus the directory's N * 40 bytes), with two fields
//      of a PE program at offset 0 (a PE32 or PE32+ image whose headers lie
//      in the first 16 KB) read as zeros: its checksum (4 bytes at 64 into
//      the optional header) and its security directory entry (8 bytes),
//      which a signing tool rewrites after the digest was written;
//   2. the N records as unscrambled, record 0 first, 40 bytes each, with
//      the 16 data bytes of the digest's own record read as zeros.
// So a damaged record (a negative size, a moved offset, a changed name)
// fails the check as surely as a damaged data byte; the bytes after the
// directory (a signed file's padding and certificate table) are not
// covered, the signature covers itself.
//
// The CRC-32 (the reflected polynomial 0xEDB88320, initial and final value
// 0xFFFFFFFF) is computed four bits at a time with a table of 16 values: a
// few dozen bytes of program and 64 of data. Its polynomial G is primitive of degree 32 (irreducible, and x
// has order 2^32 - 1 modulo it). A one-byte change adds D(x) x^i with
// D of degree below 8, never a multiple of G; swapping two bytes adds
// D(x) x^i (x^k + 1), a multiple of G only when 2^32 - 1 divides k: so every
// one-byte change and every swap of two bytes in an archive below 512 MB
// changes the digest.
#pragma once

#include <cstdint>

constexpr std::int32_t DIGEST_SIZE = 4;

// Continues a CRC-32 whose running value is crc (start with 0xFFFFFFFF;
// the result is the running value complemented) over count bytes.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* bytes, std::int32_t count);

// The digest of the open input archive as described above, the record of
// the first inline entry named digestName taken with its data bytes zero
// (no record is zeroed when there is none). Reads the whole archive once
// and leaves the file position anywhere. Returns 1 with *digest set, 0 when
// the input is closed or a read came up short. Not latching.
int InputArchiveDigest(const char* digestName, std::uint32_t* digest);

// Whether the open input archive is whole as far as it can tell: 0 when
// its directory claims fewer records than the run it was found in holds (a
// file cut by whole records inside its directory reads as a directory of
// another record's count), or when it carries the inline entry digestName
// and that entry is not 4 bytes or does not match InputArchiveDigest (or
// the digest could not be read); 1 otherwise, also for an archive without
// the entry and when no input is open. Not latching.
int InputArchiveIsWhole(const char* digestName);
