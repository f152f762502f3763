// One line of text built in a caller's fixed buffer: how a module puts its
// failure reason into words without the heap or a formatting runtime.
//
// Each procedure appends to the line at text, which has room bytes and
// already holds used characters, and returns the new count. The line is cut
// to fit and stays NUL-terminated (when room > 0), so a caller can chain the
// calls and print text whatever the room.
#pragma once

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
