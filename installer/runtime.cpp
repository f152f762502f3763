// The few C library routines that the installer's code and the compiler's
// own code generation call, for a program that links no C runtime. Plain
// byte loops: the program moves its bulk data through the file calls, and
// these only see names, records and buffers of a few kilobytes.
//
// The file is compiled with -fno-builtin and without loop-to-call
// transformations, so that these loops never turn into calls of
// themselves.
#include <cstddef>

extern "C" {

void* memset(void* destination, int value, std::size_t count)
{
    auto* d = static_cast<unsigned char*>(destination);
    while (count-- != 0)
        *d++ = static_cast<unsigned char>(value);
    return destination;
}

void* memcpy(void* destination, const void* source, std::size_t count)
{
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    while (count-- != 0)
        *d++ = *s++;
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count)
{
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    if (d < s) {
        while (count-- != 0)
            *d++ = *s++;
    } else {
        while (count-- != 0)
            d[count] = s[count];
    }
    return destination;
}

int memcmp(const void* a, const void* b, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < count; ++i)
        if (p[i] != q[i])
            return p[i] < q[i] ? -1 : 1;
    return 0;
}

void* memchr(const void* block, int value, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < count; ++i)
        if (p[i] == static_cast<unsigned char>(value))
            return const_cast<unsigned char*>(p + i);
    return nullptr;
}

std::size_t strlen(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

char* strrchr(const char* text, int c)
{
    const char* last = nullptr;
    for (;; ++text) {
        if (*text == static_cast<char>(c))
            last = text;
        if (*text == '\0')
            return const_cast<char*>(last);
    }
}

char* strstr(const char* text, const char* pattern)
{
    for (;; ++text) {
        std::size_t i = 0;
        while (pattern[i] != '\0' && text[i] == pattern[i])
            ++i;
        if (pattern[i] == '\0')
            return const_cast<char*>(text);
        if (*text == '\0')
            return nullptr;
    }
}

}  // extern "C"
