// Byte-level helpers that every layer shares: little-endian access to
// on-disk and in-stream fields, and the one-byte XOR key. Records and blocks
// may start at any byte offset, so fields are assembled byte by byte and
// never read through a wider pointer. The compiler joins the bytes into one
// load or store; each is inlined even where code is built for size, since
// a call takes more bytes than the load or store it would make.
#pragma once

#include <cstdint>

[[gnu::always_inline]] inline std::uint16_t ReadLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

[[gnu::always_inline]] inline std::uint32_t ReadLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

[[gnu::always_inline]] inline std::int32_t ReadLe32Signed(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(ReadLe32(p));
}

[[gnu::always_inline]] inline void WriteLe16(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

[[gnu::always_inline]] inline void WriteLe32(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

// XORs count bytes at buffer with the low 8 bits of key; count <= 0 does
// nothing. The transfer engine keys raw copies with it, the stream the chunks
// it reads.
inline void XorBytes(std::uint8_t* buffer, std::int32_t count, std::uint32_t key)
{
    auto k = static_cast<std::uint8_t>(key);
    for (std::int32_t i = 0; i < count; ++i)
        buffer[i] ^= k;
}
