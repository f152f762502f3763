// The installer program, placed elsewhere than at its preferred address,
// has every address its relocations name moved by the loader:
//
//   e2e_relocation_check INSTALLER.exe
//
// Windows places a program that allows it (dynamic base) at a new address
// on every start; Wine leaves a program where it was linked, and maps one
// loaded as a library without moving its addresses. A library it must
// move: so a copy of the program, marked as a library, is loaded beside
// this program, whose image takes the same preferred address, without its
// imports and never run. The loader finds the relocations only through
// their directory entry (the 32-bit program keeps them inside its code
// section). Each address in the mapped image must be the file's plus the
// distance moved.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | std::uint32_t{p[3]} << 24;
}

std::uint64_t Le64(const std::uint8_t* p)
{
    return Le32(p) | std::uint64_t{Le32(p + 4)} << 32;
}

int Fail(const char* what)
{
    std::printf("FAIL: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return Fail("usage: e2e_relocation_check INSTALLER.exe");
    std::vector<std::uint8_t> file;
    if (FILE* f = std::fopen(argv[1], "rb")) {
        std::uint8_t buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0)
            file.insert(file.end(), buffer, buffer + n);
        std::fclose(f);
    }
    if (file.size() < 0x200)
        return Fail("cannot read the program");
    const std::uint8_t* pe = file.data() + Le32(&file[0x3C]);
    const std::uint8_t* optional = pe + 24;
    bool wide = optional[0] == 0x0B && optional[1] == 0x02;
    std::uint64_t preferred = wide ? Le64(optional + 24) : Le32(optional + 28);
    const std::uint8_t* directory = optional + (wide ? 112 : 96) + 8 * IMAGE_DIRECTORY_ENTRY_BASERELOC;
    std::uint32_t relocRva = Le32(directory);
    std::uint32_t relocSize = Le32(directory + 4);
    if (relocSize == 0)
        return Fail("the program has no relocations");

    // Where each address lies in the file: through the section table.
    unsigned sectionCount = pe[6] | pe[7] << 8;
    const std::uint8_t* table = optional + (pe[20] | pe[21] << 8);
    auto fileAt = [&](std::uint32_t rva) -> const std::uint8_t* {
        for (unsigned i = 0; i < sectionCount; ++i) {
            const std::uint8_t* s = table + 40 * i;
            std::uint32_t start = Le32(s + 12);
            if (start <= rva && rva < start + Le32(s + 16))
                return file.data() + Le32(s + 20) + (rva - start);
        }
        return nullptr;
    };

    // The copy, marked as a library (IMAGE_FILE_DLL in the file header's
    // characteristics).
    std::vector<std::uint8_t> library = file;
    library[static_cast<std::size_t>(pe - file.data()) + 23] |= IMAGE_FILE_DLL >> 8;
    char copy[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH - 40, copy);
    if (n == 0 || n >= MAX_PATH - 40)
        return Fail("no temporary folder");
    std::strcat(copy, "saverpack-relocation-check.dll");
    FILE* out = std::fopen(copy, "wb");
    if (out == nullptr || std::fwrite(library.data(), 1, library.size(), out) != library.size() ||
        std::fclose(out) != 0)
        return Fail("cannot write the copy");
    HMODULE module = LoadLibraryExA(copy, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module == nullptr)
        return Fail("the loader refused the program");
    const auto* image = reinterpret_cast<const std::uint8_t*>(module);
    std::uint64_t delta = reinterpret_cast<std::uintptr_t>(module) - preferred;
    if (delta == 0)
        return Fail("the program stayed at its preferred address");

    unsigned moved = 0;
    const std::uint8_t* blocks = fileAt(relocRva);
    if (blocks == nullptr)
        return Fail("the relocations lie outside every section");
    for (std::uint32_t at = 0; at < relocSize;) {
        std::uint32_t page = Le32(blocks + at);
        std::uint32_t size = Le32(blocks + at + 4);
        if (size < 8 || at + size > relocSize)
            return Fail("a relocation block out of its directory");
        for (std::uint32_t k = 8; k < size; k += 2) {
            unsigned entry = blocks[at + k] | blocks[at + k + 1] << 8;
            unsigned kind = entry >> 12;
            std::uint32_t rva = page + (entry & 0xFFF);
            const std::uint8_t* stored = fileAt(rva);
            bool right = true;
            if (kind == IMAGE_REL_BASED_HIGHLOW)
                right = stored != nullptr && Le32(image + rva) == static_cast<std::uint32_t>(Le32(stored) + delta);
            else if (kind == IMAGE_REL_BASED_DIR64)
                right = stored != nullptr && Le64(image + rva) == Le64(stored) + delta;
            else if (kind != IMAGE_REL_BASED_ABSOLUTE)
                return Fail("a relocation of an unknown kind");
            if (!right) {
                std::printf("FAIL: the address at %#x was not moved by %#llx\n", static_cast<unsigned>(rva),
                            static_cast<unsigned long long>(delta));
                return 1;
            }
            moved += kind != IMAGE_REL_BASED_ABSOLUTE;
        }
        at += size;
    }
    FreeLibrary(module);
    DeleteFileA(copy);
    std::printf("ok: %u addresses moved by %#llx\n", moved, static_cast<unsigned long long>(delta));
    return moved != 0 ? 0 : Fail("no address moved");
}
