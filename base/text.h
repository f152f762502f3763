// Plain text without the heap or a formatting runtime: one line built in a
// caller's fixed buffer (how a module puts its failure reason into words),
// and ASCII case folding (how names are compared as Windows compares them).
//
// Each Append procedure appends to the line at text, which has room bytes
// and already holds used characters, and returns the new count. The line is
// cut to fit and stays NUL-terminated (when room > 0), so a caller can
// chain the calls and print text whatever the room. A TextLine carries the
// three for the Say procedures, which read as the sentence they build.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::int32_t AppendText(char* text, std::int32_t room, std::int32_t used, const char* words)
{
    if (room <= 0)
        return 0;
    while (used < room - 1 && *words != '\0')
        text[used++] = *words++;
    text[used] = '\0';
    return used;
}

inline std::int32_t AppendNumber(char* text, std::int32_t room, std::int32_t used, std::int64_t value)
{
    char digits[24];
    std::int32_t n = 0;
    // Built from the magnitude as unsigned, so the most negative value has
    // a magnitude too.
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[n++] = '-';
    char ordered[24];
    for (std::int32_t i = 0; i < n; ++i)
        ordered[i] = digits[n - 1 - i];
    ordered[n] = '\0';
    return AppendText(text, room, used, ordered);
}

// A line being built: its buffer, the buffer's room and the characters so far.
struct TextLine {
    char* text;
    std::int32_t room;
    std::int32_t used;
};

inline void Say(TextLine& line, const char* words)
{
    line.used = AppendText(line.text, line.room, line.used, words);
}

inline void SayNumber(TextLine& line, std::int64_t value)
{
    line.used = AppendNumber(line.text, line.room, line.used, value);
}

// ---- ASCII case ------------------------------------------------------------

// A letter A-Z as a-z; every other byte as it is.
constexpr char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A letter a-z as A-Z; every other byte as it is.
constexpr char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares the first aLength and bLength bytes of a and b with ASCII
// letters folded: below zero, zero or above zero as a sorts before, with or
// after b (a shorter text that is the start of the other sorts first).
constexpr int CompareNoCase(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    for (std::size_t i = 0; i < aLength && i < bLength; ++i) {
        auto x = static_cast<unsigned char>(FoldAscii(a[i]));
        auto y = static_cast<unsigned char>(FoldAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return aLength == bLength ? 0 : aLength < bLength ? -1 : 1;
}

constexpr std::size_t TextLength(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// Whether two NUL-terminated texts are the same with ASCII letters folded.
constexpr bool SameNoCase(const char* a, const char* b)
{
    return CompareNoCase(a, TextLength(a), b, TextLength(b)) == 0;
}
