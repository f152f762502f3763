// Behaviour of the kernel32 file mappings and SetEndOfFile, which edit
// WinInit.Ini in place: a mapping larger than the file grows it, and the
// file cannot be cut while it is mapped. Runs against hostwin natively and
// against real Win32 under Wine; both must pass alike.
#include "platform/win32.h"
#include "tests/win32/check.h"

#include <cstring>
#include <string>

namespace {

// Stored with SetLastError before a call; a later CHECK_EQ against it shows the call left the last
// error alone, while a check against any other code shows the call set that code.
constexpr DWORD UNSET_ERROR = 0xdeadbeef;
// All cases share this one file and each deletes it at its end; WriteBytes recreates it with
// CREATE_ALWAYS, so a case starts from exactly the bytes it writes.
constexpr const char* PATH = "C:\\sp_mapping.bin";

// Opens without sharing and returns INVALID_HANDLE_VALUE if the file is absent; only ReadBytes
// checks for that.
HANDLE Open(DWORD access)
{
    return CreateFileA(PATH, access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Replaces the whole content with bytes; only the open is checked, not the write.
void WriteBytes(const std::string& bytes)
{
    HANDLE file = CreateFileA(PATH, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Reads at most 512 bytes, above the 100 the largest case makes; an unopenable file reads as
// "<missing>", so the compare that follows fails.
std::string ReadBytes()
{
    HANDLE file = Open(GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[512];
    DWORD count = 0;
    ReadFile(file, buffer, sizeof buffer, &count, nullptr);
    CloseHandle(file);
    return std::string(buffer, count);
}

}  // namespace

CASE(a_mapping_larger_than_the_file_grows_it_with_zero_bytes)
{
    WriteBytes("hello");
    HANDLE file = Open(GENERIC_READ | GENERIC_WRITE);
    // Reset so the check sees what CreateFileMappingA sets: ERROR_SUCCESS for a mapping that did
    // not exist before.
    SetLastError(UNSET_ERROR);
    // A maximum size of 100 (high 0, low 100) exceeds the 5-byte file, so creating the mapping
    // extends the file to 100 bytes before any view exists.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 100, nullptr);
    CHECK(mapping != nullptr);
    CHECK_EQ(GetLastError(), ERROR_SUCCESS);
    CHECK_EQ(GetFileSize(file, nullptr), 100u);
    SetLastError(UNSET_ERROR);
    // Size 0 maps from offset 0 to the mapping's end, all 100 bytes; unlike CreateFileMappingA, a
    // successful MapViewOfFile leaves the last error untouched.
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    CHECK(view != nullptr);
    CHECK_EQ(GetLastError(), UNSET_ERROR);
    CHECK(std::memcmp(view, "hello", 5) == 0);
    // Bytes 5 to 99 come only from the growth and must each read as zero.
    bool zeros = true;
    for (int i = 5; i < 100; ++i)
        zeros = zeros && view[i] == 0;
    CHECK(zeros);
    // Writes through the view are the file's bytes.
    std::memcpy(view, "HELLO!", 6);
    // The last byte of the grown region, so the read-back shows writes reach the far end too.
    view[99] = 'Z';
    // View and mapping are closed before the file, so ReadBytes sees the content through a fresh
    // handle.
    CHECK(UnmapViewOfFile(view));
    CHECK(CloseHandle(mapping));
    CloseHandle(file);
    std::string bytes = ReadBytes();
    CHECK_EQ(bytes.size(), 100u);
    CHECK(bytes.compare(0, 6, "HELLO!") == 0);
    // memcpy wrote 6 bytes at 0 to 5, so byte 6 is still a zero from the growth.
    CHECK_EQ(bytes[6], 0);
    CHECK_EQ(bytes[99], 'Z');
    DeleteFileA(PATH);
}

CASE(the_file_cannot_be_cut_while_a_view_or_the_mapping_is_open)
{
    WriteBytes("hello");
    HANDLE file = Open(GENERIC_READ | GENERIC_WRITE);
    // 64 exceeds 5, growing the file to 64 bytes, so a cut at 5 would shrink it.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 64, nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    CHECK(view != nullptr);
    // SetEndOfFile cuts at the file pointer; SetFilePointer returns its new low position, here 5.
    CHECK_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
    SetLastError(UNSET_ERROR);
    CHECK(!SetEndOfFile(file));
    CHECK_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
    // The view is gone, yet the open mapping handle alone still blocks the cut.
    CHECK(UnmapViewOfFile(view));
    SetLastError(UNSET_ERROR);
    CHECK(!SetEndOfFile(file));
    CHECK_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
    CloseHandle(mapping);
    SetLastError(UNSET_ERROR);
    // With the mapping closed, the cut succeeds: the 59 zero bytes the mapping added go, and
    // "hello" remains.
    CHECK(SetEndOfFile(file));
    CHECK_EQ(GetLastError(), UNSET_ERROR);
    CHECK_EQ(GetFileSize(file, nullptr), 5u);
    CloseHandle(file);
    CHECK(ReadBytes() == "hello");
    DeleteFileA(PATH);
}

CASE(set_end_of_file_cuts_and_grows_at_the_file_pointer)
{
    WriteBytes("0123456789");
    HANDLE file = Open(GENERIC_READ | GENERIC_WRITE);
    // Cut to 4, then grow to 8: bytes 4 to 7 come back as zeros, not as the old "4567".
    SetFilePointer(file, 4, nullptr, FILE_BEGIN);
    CHECK(SetEndOfFile(file));
    CHECK_EQ(GetFileSize(file, nullptr), 4u);
    SetFilePointer(file, 8, nullptr, FILE_BEGIN);
    CHECK(SetEndOfFile(file));
    CHECK_EQ(GetFileSize(file, nullptr), 8u);
    CloseHandle(file);
    // The explicit length keeps the four embedded zeros that a C-string constructor would stop at.
    CHECK(ReadBytes() == std::string("0123\0\0\0\0", 8));
    DeleteFileA(PATH);
}

CASE(size_zero_maps_the_whole_file_and_an_empty_file_not_at_all)
{
    WriteBytes("whole");
    HANDLE file = Open(GENERIC_READ | GENERIC_WRITE);
    // Size 0 asks for the file's current size, so the file keeps its 5 bytes.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    CHECK(mapping != nullptr);
    CHECK_EQ(GetFileSize(file, nullptr), 5u);
    auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CHECK(view != nullptr && std::memcmp(view, "whole", 5) == 0);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);

    // An empty file has nothing to map at size 0, so the mapping fails with ERROR_FILE_INVALID.
    WriteBytes("");
    file = Open(GENERIC_READ | GENERIC_WRITE);
    SetLastError(UNSET_ERROR);
    CHECK(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr) == nullptr);
    CHECK_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(file);
    DeleteFileA(PATH);
}

CASE(a_read_only_file_maps_only_for_reading_and_cannot_grow)
{
    WriteBytes("ro");
    HANDLE file = Open(GENERIC_READ);
    SetLastError(UNSET_ERROR);
    // PAGE_READWRITE needs a handle with write access; this one has only GENERIC_READ.
    CHECK(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 10, nullptr) == nullptr);
    CHECK_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(UNSET_ERROR);
    // Read-only protection is allowed, but size 10 would grow the 2-byte file through a read-only
    // handle, reported as ERROR_NOT_ENOUGH_MEMORY.
    CHECK(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 10, nullptr) == nullptr);
    CHECK_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // Size 0 leaves the file at 2 bytes, so the read-only mapping succeeds.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CHECK(mapping != nullptr);
    auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    CHECK(view != nullptr && view[0] == 'r' && view[1] == 'o');
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    DeleteFileA(PATH);
}

CASE(a_view_outlives_its_handles_and_ends_once)
{
    WriteBytes("kept");
    HANDLE file = Open(GENERIC_READ | GENERIC_WRITE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    // Both handles close while the view is still mapped; the view alone keeps the mapping usable.
    CloseHandle(mapping);
    CloseHandle(file);
    CHECK(view != nullptr && std::memcmp(view, "kept", 4) == 0);
    view[0] = 'K';
    CHECK(UnmapViewOfFile(view));
    SetLastError(UNSET_ERROR);
    // A second unmap of the same address fails with ERROR_INVALID_ADDRESS.
    CHECK(!UnmapViewOfFile(view));
    CHECK_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    // The write made after both handles closed still reached the file.
    CHECK(ReadBytes() == "Kept");
    DeleteFileA(PATH);
}

int main()
{
    return check::RunAll("mapping_calls", PLATFORM_NAME);
}
