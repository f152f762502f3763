// Opens arbitrary bytes as a glue archive, lists its records and restores
// every entry into memory, into a file and through a concatenation target,
// then copies the entries into a new archive. Any read or write outside a
// buffer, or a hang, is a fault; failures are expected and fine.
//
// Each input runs three times: as it is; with its trailing records taken
// as a plain directory that is scrambled first (as many records as the
// count in the last record's first byte says), so that mutations reach the
// fields of records, which a scrambled directory hides behind its magic;
// and that second form once more inside a signed PE file (a minimal PE32
// or PE32+ image before it, then 0 to 7 zero bytes and a certificate table
// that the image's security directory points at), so that they reach the
// reader's search before a certificate table too.
#include "archive/archive.h"
#include "scrambler/scrambler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string FileName(const char* what)
{
    return "archive_reader_fuzz_" + std::to_string(getpid()) + "_" + what;
}

void Exercise(const std::uint8_t* data, std::size_t size)
{
    std::string input = FileName("input");
    std::string output = FileName("output");
    std::string concat = FileName("concat");
    std::string copy = FileName("copy");
    if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    ResetArchiveModule();
    EnableFailureLatch(0);
    HANDLE archive = OpenInputArchive(input.c_str());
    (void)InputOpenStage();
    std::int32_t count = InputEntryCount();
    // Guard bytes after the room given: an overrun shows as a changed byte.
    std::uint8_t memory[4096 + 64];
    SetConcatTarget(concat.c_str());
    HANDLE out = CreateOutputArchive(copy.c_str());
    for (std::int32_t k = 0; k < count; ++k) {
        const std::uint8_t* record = InputEntryRecord(k);
        char name[ENTRY_NAME_SIZE + 1] = {};
        std::memcpy(name, record + RECORD_NAME, ENTRY_NAME_SIZE);
        (void)EntryStoredSize(name);
        (void)EntryOriginalSize(name);
        (void)SameEntryData(name, reinterpret_cast<const char*>(InputEntryRecord(0) + RECORD_NAME));
        std::uint8_t inlineBytes[INLINE_MAX_LENGTH];
        std::int32_t length = -1;
        ReadInlineEntry(name, inlineBytes, &length);
        if (length < 0 || length > INLINE_MAX_LENGTH)
            __builtin_trap();

        std::memset(memory, 0xA5, sizeof memory);
        ExtractEntryToMemory(name, memory, 4096);
        for (std::size_t i = 4096; i < sizeof memory; ++i) {
            if (memory[i] != 0xA5)
                __builtin_trap();
        }
        ExtractEntry(name, nullptr);  // into the concatenation target
        SetConcatTarget(nullptr);
        ExtractEntry(name, output.c_str());
        SetConcatTarget(concat.c_str());
        CopyEntry(name, XFER_DECOMPRESS | XFER_UNXOR);
        CopyInlineEntry(name);
        AddAliasEntry("alias", name);
    }
    CloseArchive(out);
    SetConcatTarget(nullptr);
    CloseArchive(archive);
    ResetArchiveModule();
    std::remove(input.c_str());
    std::remove(output.c_str());
    std::remove(concat.c_str());
    std::remove(copy.c_str());
}

// A minimal PE image: the DOS header pointing at the PE signature at 0x80,
// the file header, and an optional header with 16 data directories.
constexpr std::size_t PE_IMAGE_SIZE = 512;
constexpr std::size_t PE_AT = 0x80;
constexpr std::size_t PE_OPTIONAL_AT = PE_AT + 24;

void Put32(std::uint8_t* p, std::size_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> Signed(const std::vector<std::uint8_t>& archive, bool plus,
                                 std::size_t pad)
{
    std::vector<std::uint8_t> file(PE_IMAGE_SIZE);
    file[0] = 'M';
    file[1] = 'Z';
    Put32(&file[0x3C], PE_AT);
    file[PE_AT] = 'P';
    file[PE_AT + 1] = 'E';
    file[PE_AT + 20] = plus ? 240 : 224;
    file[PE_OPTIONAL_AT] = 0x0B;
    file[PE_OPTIONAL_AT + 1] = plus ? 2 : 1;
    std::size_t directories = PE_OPTIONAL_AT + (plus ? 112 : 96);
    Put32(&file[directories - 4], 16);
    file.insert(file.end(), archive.begin(), archive.end());
    file.insert(file.end(), pad, 0);
    const std::size_t table = 16;
    Put32(&file[directories + 32], file.size());
    Put32(&file[directories + 36], table);
    file.insert(file.end(), table, 0x5C);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Exercise(data, size);
    if (size < static_cast<std::size_t>(ENTRY_RECORD_SIZE))
        return 0;
    std::vector<std::uint8_t> scrambled(data, data + size);
    std::size_t count = scrambled[size - ENTRY_RECORD_SIZE] & RECORD_COUNT_MASK;
    std::size_t bytes = count * ENTRY_RECORD_SIZE;
    if (count == 0 || bytes > size)
        return 0;
    ScramblerReset(DIRECTORY_KEY);
    ScrambleBytes(scrambled.data() + size - bytes, static_cast<std::int32_t>(bytes), SCRAMBLE);
    Exercise(scrambled.data(), scrambled.size());
    std::vector<std::uint8_t> signedFile = Signed(scrambled, (size & 8) != 0, size & 7);
    Exercise(signedFile.data(), signedFile.size());
    return 0;
}
