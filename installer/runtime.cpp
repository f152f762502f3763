// The few C library routines that the installer's code and the compiler's
// own code generation call, for a program that links no C runtime.
//
// Copying and filling use the processor's string instructions (rep movsb,
// rep stosb): a few bytes of code each, and on today's processors as fast
// as any loop for the decoder's history and the codec tree's moves, which
// take a good part of an installation's time. The rest are plain byte
// loops over names and records of a few hundred bytes.
//
// The file is compiled with -fno-builtin and without loop-to-call
// transformations, so that these loops never turn into calls of
// themselves.
#include <cstddef>

extern "C" {

void* memset(void* destination, int value, std::size_t count)
{
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

void* memcpy(void* destination, const void* source, std::size_t count)
{
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

// Forwards unless the destination starts inside the source: then from the
// last byte down (the direction flag set for the copy only; the system
// expects it clear everywhere else).
void* memmove(void* destination, const void* source, std::size_t count)
{
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    if (d <= s || d >= s + count) {
        asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    } else if (count != 0) {
        d += count - 1;
        s += count - 1;
        asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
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

char* strcpy(char* destination, const char* source)
{
    char* d = destination;
    while ((*d++ = *source++) != '\0') {
    }
    return destination;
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
