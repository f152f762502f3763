#include "hostwin/core/short_names.h"
#include "base/text.h"

#include "hostwin/core/syscalls.h"

#include <cstring>

namespace {

constexpr char SHORT_FORBIDDEN[] = "*?<>|\"+=,;[]:/\\ ";

bool Forbidden(unsigned char c)
{
    return c >= 0x80 || c < 0x20 || std::strchr(SHORT_FORBIDDEN, c) != nullptr;
}

// The alias's parts before numbering: up to six characters of base and up
// to three of extension, NUL-terminated.
struct AliasStem {
    char base[7];
    char ext[4];
};

AliasStem StemOf(const char* name)
{
    AliasStem stem{};
    std::size_t length = std::strlen(name);
    const char* lastDot = nullptr;
    for (const char* p = name + length; p > name; --p) {
        if (p[-1] == '.') {
            lastDot = p - 1;
            break;
        }
    }
    if (lastDot == name)
        lastDot = nullptr;
    const char* baseEnd = lastDot != nullptr ? lastDot : name + length;
    std::size_t used = 0;
    for (const char* p = name; p < baseEnd && used < 6; ++p) {
        if (*p == ' ' || *p == '.')
            continue;
        stem.base[used++] = Forbidden(static_cast<unsigned char>(*p)) ? '_' : UpperAscii(*p);
    }
    if (used == 0)
        stem.base[used++] = '_';
    used = 0;
    if (lastDot != nullptr) {
        for (const char* p = lastDot + 1; *p != '\0' && used < 3; ++p) {
            if (*p == ' ')
                continue;
            stem.ext[used++] = Forbidden(static_cast<unsigned char>(*p)) ? '_' : UpperAscii(*p);
        }
    }
    return stem;
}

bool SameStem(const AliasStem& a, const AliasStem& b)
{
    return std::strcmp(a.base, b.base) == 0 && std::strcmp(a.ext, b.ext) == 0;
}

void Compose(const AliasStem& stem, unsigned number, char* alias)
{
    char digits[12];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    std::size_t baseLength = std::strlen(stem.base);
    if (baseLength > 7 - count)
        baseLength = 7 - count;
    std::size_t used = 0;
    std::memcpy(alias, stem.base, baseLength);
    used = baseLength;
    alias[used++] = '~';
    while (count > 0)
        alias[used++] = digits[--count];
    if (stem.ext[0] != '\0') {
        alias[used++] = '.';
        std::size_t extLength = std::strlen(stem.ext);
        std::memcpy(alias + used, stem.ext, extLength);
        used += extLength;
    }
    alias[used] = '\0';
}

// True when an 8.3 entry of the folder already spells candidate.
bool SpeltByShortName(const char* folder, const char* candidate)
{
    DIR* dir = HostSys.opendir(folder);
    if (dir == nullptr)
        return false;
    bool taken = false;
    while (dirent* entry = HostSys.readdir(dir)) {
        if (IsShortName(entry->d_name, std::strlen(entry->d_name)) &&
            SameNoCase(entry->d_name, candidate)) {
            taken = true;
            break;
        }
    }
    HostSys.closedir(dir);
    return taken;
}

}  // namespace

bool IsShortName(const char* name, std::size_t length)
{
    if (length > 12)
        return false;
    if (length > 0 && name[0] == '.')
        return length == 1 || (length == 2 && name[1] == '.');
    std::size_t dot = length;
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c == '.') {
            if (dot != length)
                return false;
            dot = i;
        } else if (Forbidden(c)) {
            return false;
        }
    }
    if (dot == length)
        return length <= 8;
    std::size_t extension = length - dot - 1;
    return dot <= 8 && extension >= 1 && extension <= 3;
}

int ShortAliasOf(const char* folder, const char* name, char* alias)
{
    alias[0] = '\0';
    if (IsShortName(name, std::strlen(name)))
        return 1;
    AliasStem stem = StemOf(name);
    // The rank of name among the folder's long names with the same stem.
    DIR* dir = HostSys.opendir(folder);
    if (dir == nullptr)
        return 0;
    unsigned rank = 0;
    while (dirent* entry = HostSys.readdir(dir)) {
        if (IsShortName(entry->d_name, std::strlen(entry->d_name)) ||
            std::strcmp(entry->d_name, name) >= 0)
            continue;
        if (SameStem(StemOf(entry->d_name), stem))
            ++rank;
    }
    HostSys.closedir(dir);
    // The rank-th number (from 0) whose alias no 8.3 name spells.
    char candidate[13];
    for (unsigned number = 1;; ++number) {
        Compose(stem, number, candidate);
        if (SpeltByShortName(folder, candidate))
            continue;
        if (rank == 0)
            break;
        --rank;
    }
    std::memcpy(alias, candidate, std::strlen(candidate) + 1);
    return 1;
}

int FindByAlias(const char* folder, const char* alias, std::size_t aliasLength, char* name,
                std::size_t capacity)
{
    if (aliasLength > 12 || std::memchr(alias, '~', aliasLength) == nullptr)
        return 0;
    char wanted[13];
    std::memcpy(wanted, alias, aliasLength);
    wanted[aliasLength] = '\0';
    DIR* dir = HostSys.opendir(folder);
    if (dir == nullptr)
        return 0;
    // Each alias is worked out from the folder, which is read again for
    // it; the entry's own name is copied first, as the next readdir may
    // reuse the record.
    char entryName[256];
    int found = 0;
    while (dirent* entry = HostSys.readdir(dir)) {
        std::size_t length = std::strlen(entry->d_name);
        if (IsShortName(entry->d_name, length) || length >= sizeof entryName)
            continue;
        std::memcpy(entryName, entry->d_name, length + 1);
        char candidate[13];
        if (ShortAliasOf(folder, entryName, candidate) && SameNoCase(candidate, wanted)) {
            if (length < capacity) {
                std::memcpy(name, entryName, length + 1);
                found = 1;
            }
            break;
        }
    }
    HostSys.closedir(dir);
    return found;
}
