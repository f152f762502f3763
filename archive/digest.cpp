// The whole-file check (archive/digest.h), computed over the open input
// archive of the module (archive/module.cpp).
#include "archive/digest.h"

#include "archive/archive.h"
#include "archive/module.h"

#include <cstring>

namespace {

// The bytes of one read (the check runs before any entry moves), and the
// CRC-32 of each byte value (least significant bit first, polynomial
// 0xEDB88320), made on first use, in four tables of 256: table k holds the
// CRC of the byte value followed by k zero bytes, so that one step of the
// four tables takes four bytes at once (see Crc32Update). Neither takes room
// in the program file. Entry 128 is the polynomial itself, so it tells
// whether the tables are made. Both are reached through one register
// (Tables): fixed addresses would cost the 32-bit installer a relocation at
// each use.
struct DigestTables {
    std::uint8_t Buffer[16384];
    std::uint32_t Crc[4 * 256];
};

DigestTables TheTables;

DigestTables& Tables()
{
    return *InRegister(&TheTables);
}

void MakeCrcTable(std::uint32_t* table)
{
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        table[n] = c;
    }
    // One more zero byte after the value: one more byte step.
    for (int n = 256; n < 4 * 256; ++n)
        table[n] = (table[n - 256] >> 8) ^ table[table[n - 256] & 0xFF];
}

// Where a PE program at offset 0 keeps the fields a signing tool rewrites:
// the checksum at 64 into the optional header, and the security directory
// entry, data directory 4, at 128 (PE32) or 144 (PE32+) into it.
constexpr std::uint32_t PE_NEW_HEADER = 0x3C;
constexpr std::uint32_t PE_OPTIONAL = 24;
constexpr std::uint32_t PE_CHECKSUM = 64;
constexpr std::uint32_t PE32_SECURITY = 128;
constexpr std::uint32_t PE32_PLUS_SECURITY = 144;
constexpr std::uint32_t PE_SIGNATURE = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t PE_MAGIC_32 = 0x10B;
constexpr std::uint16_t PE_MAGIC_64 = 0x20B;

// Clears the two fields in the first read (have bytes from offset 0) when
// it holds a PE program's headers: "MZ", the "PE\0\0" signature, and an
// optional header of a 32-bit or a 64-bit image.
void ClearSignedFields(std::uint8_t* bytes, std::uint32_t have)
{
    constexpr std::uint32_t headers = PE_OPTIONAL + PE32_PLUS_SECURITY + 8;
    if (have < PE_NEW_HEADER + 4 + headers || bytes[0] != 'M' || bytes[1] != 'Z')
        return;
    std::uint32_t pe = ReadLe32(bytes + PE_NEW_HEADER);
    if (pe > have - headers || ReadLe32(bytes + pe) != PE_SIGNATURE)
        return;
    std::uint8_t* optional = bytes + pe + PE_OPTIONAL;
    std::uint16_t magic = ReadLe16(optional);
    if (magic != PE_MAGIC_32 && magic != PE_MAGIC_64)
        return;
    std::uint32_t security = magic == PE_MAGIC_64 ? PE32_PLUS_SECURITY : PE32_SECURITY;
    WriteLe32(optional + PE_CHECKSUM, 0);
    WriteLe32(optional + security, 0);
    WriteLe32(optional + security + 4, 0);
}

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* bytes, std::int32_t count)
{
    std::uint32_t* table = Tables().Crc;
    if (table[128] == 0)
        MakeCrcTable(table);
    // Four bytes a step: after the bytes are folded into the CRC (the
    // first one into its low end, on this little-endian machine), each of
    // its four bytes is a byte value followed by as many zero bytes as come
    // after it in the step. The bytes left over go one at a time.
    std::int32_t i = 0;
    for (; count - i >= 4; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        crc ^= word;
        crc = table[3 * 256 + (crc & 0xFF)] ^ table[2 * 256 + ((crc >> 8) & 0xFF)] ^
              table[256 + ((crc >> 16) & 0xFF)] ^ table[crc >> 24];
    }
    for (; i < count; ++i)
        crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
    return crc;
}

namespace {

// InputArchiveDigest with the digest's own record found (null when none).
int DigestWithRecord(const std::uint8_t* own, std::uint32_t* digest)
{
    ArchiveState& a = Archive();
    // The archive lies below 2 GB (the record fields are signed 32-bit),
    // so 32 bits hold every count here.
    auto left = static_cast<std::uint32_t>(a.InputEnd) -
                static_cast<std::uint32_t>(a.InputCount) * ENTRY_RECORD_SIZE;
    if (a.InputArchiveFile == INVALID_HANDLE_VALUE ||
        SetFilePointer(a.InputArchiveFile, 0, nullptr, FILE_BEGIN) != 0)
        return 0;
    std::uint8_t* buffer = Tables().Buffer;
    constexpr DWORD BUFFER_SIZE = sizeof DigestTables::Buffer;
    std::uint32_t crc = 0xFFFFFFFFu;
    bool first = true;
    while (left > 0) {
        DWORD want = left < BUFFER_SIZE ? left : BUFFER_SIZE;
        DWORD got = 0;
        if (!ReadFile(a.InputArchiveFile, buffer, want, &got, nullptr) || got != want)
            return 0;
        if (first)
            ClearSignedFields(buffer, want);
        first = false;
        crc = Crc32Update(crc, buffer, static_cast<std::int32_t>(want));
        left -= want;
    }
    // The records in their slots, record 0 first; the digest's own data
    // bytes as zeros.
    for (std::int32_t k = 0; k < a.InputCount; ++k) {
        std::memcpy(buffer, DirectoryRecord(InputDirectory, k), ENTRY_RECORD_SIZE);
        if (DirectoryRecord(InputDirectory, k) == own)
            std::memset(buffer + RECORD_INLINE_DATA, 0, INLINE_MAX_LENGTH);
        crc = Crc32Update(crc, buffer, ENTRY_RECORD_SIZE);
    }
    *digest = ~crc;
    return 1;
}

}  // namespace

int InputArchiveDigest(const char* digestName, std::uint32_t* digest)
{
    return DigestWithRecord(FindEntry(digestName, FIND_INLINE), digest);
}

int InputArchiveIsWhole(const char* digestName)
{
    ArchiveState& a = Archive();
    if (a.InputArchiveFile == INVALID_HANDLE_VALUE)
        return 1;
    if (a.InputCount < a.InputRunRecords)
        return 0;
    const std::uint8_t* own = FindEntry(digestName, FIND_INLINE);
    if (own == nullptr)
        return 1;
    std::uint32_t digest = 0;
    return RecordInlineLength(own) == DIGEST_SIZE && DigestWithRecord(own, &digest) &&
           ReadLe32(own + RECORD_INLINE_DATA) == digest;
}
