// A minimal PE image for tests of signed files: headers only, PE32 or
// PE32+, enough for the reader to find its security directory and for
// osslsigncode to sign it.
//
// Layout: a 64-byte DOS header whose field at 0x3C points at the PE
// signature at 0x80, the 20-byte file header, then the optional header of
// a PE32 (224 bytes) or PE32+ (240 bytes) image with 16 data directories
// and SizeOfHeaders 512; the image is 512 bytes long, the bytes after the
// headers a fixed pattern.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pe_image {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t PE_AT = 0x80;
constexpr std::size_t OPTIONAL_AT = PE_AT + 24;
constexpr std::size_t IMAGE_SIZE = 512;

inline std::size_t DirectoriesAt(bool plus)
{
    return OPTIONAL_AT + (plus ? 112 : 96);
}

// Data directory entry 4: the certificate table's file offset and size.
inline std::size_t SecurityEntryAt(bool plus)
{
    return DirectoriesAt(plus) + 4 * 8;
}

inline void Put16(Bytes& file, std::size_t at, std::uint32_t value)
{
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void Put32(Bytes& file, std::size_t at, std::uint32_t value)
{
    Put16(file, at, value & 0xFFFF);
    Put16(file, at + 2, value >> 16);
}

inline Bytes Image(bool plus)
{
    Bytes image(IMAGE_SIZE);
    for (std::size_t i = OPTIONAL_AT + 240; i < IMAGE_SIZE; ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, PE_AT);
    image[PE_AT] = 'P';
    image[PE_AT + 1] = 'E';
    Put16(image, PE_AT + 4, plus ? 0x8664 : 0x14C);   // machine
    Put16(image, PE_AT + 4 + 16, plus ? 240 : 224);   // optional header size
    Put16(image, PE_AT + 4 + 18, 0x0102);              // executable, 32-bit words
    Put16(image, OPTIONAL_AT, plus ? 0x20B : 0x10B);  // PE32+ or PE32
    Put32(image, OPTIONAL_AT + 60, IMAGE_SIZE);        // SizeOfHeaders
    Put32(image, DirectoriesAt(plus) - 4, 16);         // NumberOfRvaAndSizes
    return image;
}

inline void SetSecurityEntry(Bytes& file, bool plus, std::int64_t offset, std::int64_t size)
{
    Put32(file, SecurityEntryAt(plus), static_cast<std::uint32_t>(offset));
    Put32(file, SecurityEntryAt(plus) + 4, static_cast<std::uint32_t>(size));
}

}  // namespace pe_image
