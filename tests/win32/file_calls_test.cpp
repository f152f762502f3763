// Behaviour of the kernel32 file calls that the archive, transfer and
// stream code rely on. Runs against hostwin natively and against real
// Win32 under Wine; both must pass alike.
#include "platform/win32.h"
#include "tests/win32/check.h"

#include <cstring>
#include <string>

namespace {

constexpr DWORD SHARE_RW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A last-error value that no call sets: a checked call starts from it, so
// that a call which fails without setting its error, or sets one where it
// should leave it, is seen.
constexpr DWORD UNSET_ERROR = 0xdeadbeef;

HANDLE Create(const char* path, DWORD disposition)
{
    return CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenRead(const char* path)
{
    return CreateFileA(path, GENERIC_READ, SHARE_RW, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

void WriteText(const char* path, const char* text)
{
    HANDLE file = Create(path, CREATE_ALWAYS);
    CHECK(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    CHECK(WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr));
    CHECK_EQ(written, std::strlen(text));
    CloseHandle(file);
}

DWORD SizeOf(const char* path)
{
    HANDLE file = OpenRead(path);
    if (file == INVALID_HANDLE_VALUE)
        return INVALID_FILE_SIZE;
    DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    return size;
}

}  // namespace

CASE(create_new_refuses_an_existing_file)
{
    const char* path = "C:\\sp_create_new.bin";
    DeleteFileA(path);
    HANDLE first = Create(path, CREATE_NEW);
    CHECK(first != INVALID_HANDLE_VALUE);
    CloseHandle(first);
    SetLastError(UNSET_ERROR);
    HANDLE second = Create(path, CREATE_NEW);
    CHECK(second == INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_FILE_EXISTS);
    CHECK(DeleteFileA(path));
}

CASE(create_always_replaces_and_reports_it)
{
    const char* path = "C:\\sp_create_always.bin";
    DeleteFileA(path);
    SetLastError(UNSET_ERROR);
    HANDLE created = Create(path, CREATE_ALWAYS);
    CHECK(created != INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD written = 0;
    CHECK(WriteFile(created, "0123456789", 10, &written, nullptr));
    CloseHandle(created);
    CHECK_EQ(SizeOf(path), 10u);

    SetLastError(UNSET_ERROR);
    HANDLE replaced = Create(path, CREATE_ALWAYS);
    CHECK(replaced != INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(replaced);
    CHECK_EQ(SizeOf(path), 0u);
    DeleteFileA(path);
}

CASE(successful_calls_set_the_last_error_only_where_windows_does)
{
    // CreateFileA reports whether the file existed and GetModuleFileNameA
    // clears the value; the other calls leave it alone when they succeed.
    const char* path = "C:\\sp_last_error.bin";
    DeleteFileA(path);
    struct Row {
        const char* call;
        DWORD expected;
    };
    DWORD results[9];
    int n = 0;
    SetLastError(UNSET_ERROR);
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    results[n++] = GetLastError();
    DWORD count = 0;
    SetLastError(UNSET_ERROR);
    WriteFile(file, "abc", 3, &count, nullptr);
    results[n++] = GetLastError();
    SetLastError(UNSET_ERROR);
    SetFilePointer(file, 1, nullptr, FILE_BEGIN);
    results[n++] = GetLastError();
    char buffer[4];
    SetLastError(UNSET_ERROR);
    ReadFile(file, buffer, 2, &count, nullptr);
    results[n++] = GetLastError();
    SetLastError(UNSET_ERROR);
    GetFileSize(file, nullptr);
    results[n++] = GetLastError();
    SetLastError(UNSET_ERROR);
    CloseHandle(file);
    results[n++] = GetLastError();
    SetLastError(UNSET_ERROR);
    file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    results[n++] = GetLastError();
    CloseHandle(file);
    SetLastError(UNSET_ERROR);
    DeleteFileA(path);
    results[n++] = GetLastError();
    char self[MAX_PATH];
    SetLastError(UNSET_ERROR);
    GetModuleFileNameA(nullptr, self, sizeof self);
    results[n++] = GetLastError();
    const Row rows[] = {
        {"CreateFileA making the file", ERROR_SUCCESS},
        {"WriteFile", UNSET_ERROR},
        {"SetFilePointer", UNSET_ERROR},
        {"ReadFile", UNSET_ERROR},
        {"GetFileSize", UNSET_ERROR},
        {"CloseHandle", UNSET_ERROR},
        {"CreateFileA opening the file", ERROR_ALREADY_EXISTS},
        {"DeleteFileA", UNSET_ERROR},
        {"GetModuleFileNameA", ERROR_SUCCESS},
    };
    for (int i = 0; i < n; ++i) {
        if (results[i] != rows[i].expected) {
            std::printf("    %s: last error %lu\n", rows[i].call, static_cast<unsigned long>(results[i]));
            CHECK_EQ(results[i], rows[i].expected);
        }
    }
}

CASE(read_returns_what_was_written_then_zero_at_the_end)
{
    const char* path = "C:\\sp_round_trip.bin";
    unsigned char data[300];
    for (int i = 0; i < 300; ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    HANDLE out = Create(path, CREATE_ALWAYS);
    DWORD count = 0;
    CHECK(WriteFile(out, data, sizeof data, &count, nullptr));
    CHECK_EQ(count, 300u);
    CHECK(WriteFile(out, data, 0, &count, nullptr));
    CHECK_EQ(count, 0u);
    CloseHandle(out);

    HANDLE in = OpenRead(path);
    CHECK(in != INVALID_HANDLE_VALUE);
    unsigned char back[400] = {};
    CHECK(ReadFile(in, back, 200, &count, nullptr));
    CHECK_EQ(count, 200u);
    CHECK(ReadFile(in, back + 200, 200, &count, nullptr));
    CHECK_EQ(count, 100u);
    CHECK(std::memcmp(back, data, 300) == 0);
    CHECK(ReadFile(in, back, 10, &count, nullptr));
    CHECK_EQ(count, 0u);
    CloseHandle(in);
    DeleteFileA(path);
}

CASE(missing_files_and_folders_are_told_apart)
{
    SetLastError(UNSET_ERROR);
    CHECK(OpenRead("C:\\sp_no_such_file.bin") == INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    SetLastError(UNSET_ERROR);
    CHECK(OpenRead("C:\\sp_no_such_folder\\file.bin") == INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    SetLastError(UNSET_ERROR);
    CHECK(Create("C:\\sp_no_such_folder\\file.bin", CREATE_ALWAYS) == INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

CASE(a_folder_does_not_open_as_a_file)
{
    SetLastError(UNSET_ERROR);
    CHECK(OpenRead("C:\\") == INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

CASE(file_pointer_moves_from_start_current_and_end)
{
    const char* path = "C:\\sp_seek.bin";
    WriteText(path, "abcdefghij");
    HANDLE in = OpenRead(path);
    CHECK_EQ(GetFileSize(in, nullptr), 10u);
    DWORD high = 5;
    CHECK_EQ(GetFileSize(in, &high), 10u);
    CHECK_EQ(high, 0u);
    CHECK_EQ(SetFilePointer(in, -4, nullptr, FILE_END), 6u);
    char c[4] = {};
    DWORD count = 0;
    CHECK(ReadFile(in, c, 1, &count, nullptr));
    CHECK_EQ(c[0], 'g');
    CHECK_EQ(SetFilePointer(in, 2, nullptr, FILE_CURRENT), 9u);
    CHECK_EQ(SetFilePointer(in, 3, nullptr, FILE_BEGIN), 3u);
    CHECK(ReadFile(in, c, 2, &count, nullptr));
    CHECK(c[0] == 'd' && c[1] == 'e');
    // Past the end is a valid position; reading there brings nothing.
    CHECK_EQ(SetFilePointer(in, 100, nullptr, FILE_BEGIN), 100u);
    CHECK(ReadFile(in, c, 2, &count, nullptr));
    CHECK_EQ(count, 0u);
    // Before the start is refused and the position stays.
    SetFilePointer(in, 4, nullptr, FILE_BEGIN);
    SetLastError(UNSET_ERROR);
    CHECK_EQ(SetFilePointer(in, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    CHECK_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    CHECK_EQ(SetFilePointer(in, 0, nullptr, FILE_CURRENT), 4u);
    LONG distanceHigh = 0;
    CHECK_EQ(SetFilePointer(in, 1, &distanceHigh, FILE_BEGIN), 1u);
    CHECK_EQ(distanceHigh, 0);
    CloseHandle(in);
    DeleteFileA(path);
}

CASE(names_are_looked_up_without_regard_to_case)
{
    WriteText("C:\\Sp_MixedCase.TXT", "case");
    CHECK_EQ(SizeOf("c:\\sp_mixedcase.txt"), 4u);
    CHECK_EQ(SizeOf("C:/SP_MIXEDCASE.txt"), 4u);
    // Replacing through another spelling keeps one file.
    WriteText("c:\\SP_MIXEDCASE.TXT", "replaced");
    CHECK_EQ(SizeOf("C:\\Sp_MixedCase.TXT"), 8u);
    CHECK(DeleteFileA("C:\\sp_mixedcase.txt"));
    CHECK_EQ(SizeOf("C:\\Sp_MixedCase.TXT"), INVALID_FILE_SIZE);
}

CASE(relative_names_are_in_the_current_folder)
{
    WriteText("sp_relative.bin", "here");
    CHECK_EQ(SizeOf("sp_relative.bin"), 4u);
    CHECK_EQ(SizeOf(".\\SP_RELATIVE.BIN"), 4u);
    CHECK(DeleteFileA("sp_relative.bin"));
}

namespace {

const DWORD ACCESSES[] = {0, GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};

// Two opens of one file are compatible when each one's share mode grants
// the reading and writing that the other asks for. An open that asks for
// neither takes no part: its share mode limits nobody. Delete sharing
// matters only to opens that delete.
bool Compatible(DWORD firstAccess, DWORD firstShare, DWORD secondAccess, DWORD secondShare)
{
    auto grants = [](DWORD access, DWORD share) {
        return (!(access & GENERIC_READ) || (share & FILE_SHARE_READ)) &&
               (!(access & GENERIC_WRITE) || (share & FILE_SHARE_WRITE));
    };
    if (firstAccess == 0 || secondAccess == 0)
        return true;
    return grants(secondAccess, firstShare) && grants(firstAccess, secondShare);
}

// A file open for reading or writing can be deleted only when that open
// shares deleting.
bool Deletable(DWORD access, DWORD share)
{
    return access == 0 || (share & FILE_SHARE_DELETE) != 0;
}

HANDLE OpenWith(const char* path, DWORD access, DWORD share)
{
    return CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

CASE(a_second_open_succeeds_exactly_when_the_sharing_rule_allows_it)
{
    const char* path = "C:\\sp_sharing.bin";
    WriteText(path, "shared");
    int mismatches = 0;
    for (DWORD firstAccess : ACCESSES) {
        for (DWORD firstShare = 0; firstShare < 8; ++firstShare) {
            HANDLE first = OpenWith(path, firstAccess, firstShare);
            CHECK(first != INVALID_HANDLE_VALUE);
            for (DWORD secondAccess : ACCESSES) {
                for (DWORD secondShare = 0; secondShare < 8; ++secondShare) {
                    bool allowed = Compatible(firstAccess, firstShare, secondAccess, secondShare);
                    SetLastError(UNSET_ERROR);
                    HANDLE second = OpenWith(path, secondAccess, secondShare);
                    DWORD error = GetLastError();
                    bool opened = second != INVALID_HANDLE_VALUE;
                    if (opened != allowed || error != (allowed ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION)) {
                        if (++mismatches <= 10)
                            std::printf("    first %08lx/%lu, second %08lx/%lu: %s, error %lu\n",
                                        static_cast<unsigned long>(firstAccess),
                                        static_cast<unsigned long>(firstShare),
                                        static_cast<unsigned long>(secondAccess),
                                        static_cast<unsigned long>(secondShare), opened ? "opened" : "refused",
                                        static_cast<unsigned long>(error));
                    }
                    if (opened)
                        CloseHandle(second);
                }
            }
            CloseHandle(first);
        }
    }
    CHECK_EQ(mismatches, 0);
    CHECK(DeleteFileA(path));
}

CASE(a_refused_open_leaves_the_file_as_it_was)
{
    const char* path = "C:\\sp_refused.bin";
    WriteText(path, "kept");
    HANDLE reader = OpenRead(path);
    SetLastError(UNSET_ERROR);
    CHECK(Create(path, CREATE_ALWAYS) == INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    SetLastError(UNSET_ERROR);
    CHECK(CreateFileA(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) ==
          INVALID_HANDLE_VALUE);
    CHECK_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CHECK_EQ(GetFileSize(reader, nullptr), 4u);
    CloseHandle(reader);
    CHECK(DeleteFileA(path));
}

CASE(an_open_file_is_deleted_only_when_its_open_shares_deleting)
{
    const char* path = "C:\\sp_delete_shared.bin";
    int mismatches = 0;
    for (DWORD access : ACCESSES) {
        for (DWORD share = 0; share < 8; ++share) {
            WriteText(path, "doomed");
            HANDLE open = OpenWith(path, access, share);
            CHECK(open != INVALID_HANDLE_VALUE);
            bool allowed = Deletable(access, share);
            SetLastError(UNSET_ERROR);
            BOOL deleted = DeleteFileA(path);
            DWORD error = GetLastError();
            CloseHandle(open);
            bool gone = SizeOf(path) == INVALID_FILE_SIZE;
            if ((deleted != 0) != allowed || gone != allowed ||
                error != (allowed ? UNSET_ERROR : ERROR_SHARING_VIOLATION)) {
                if (++mismatches <= 10)
                    std::printf("    open %08lx/%lu: %s, error %lu\n", static_cast<unsigned long>(access),
                                static_cast<unsigned long>(share), deleted ? "deleted" : "kept",
                                static_cast<unsigned long>(error));
            }
            DeleteFileA(path);
        }
    }
    CHECK_EQ(mismatches, 0);
}

CASE(access_rights_limit_reads_and_writes)
{
    const char* path = "C:\\sp_access.bin";
    HANDLE writer = Create(path, CREATE_ALWAYS);
    char byte = 0;
    DWORD count = 7;
    SetLastError(UNSET_ERROR);
    CHECK(!ReadFile(writer, &byte, 1, &count, nullptr));
    CHECK_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CHECK_EQ(count, 0u);
    CloseHandle(writer);
    HANDLE reader = OpenRead(path);
    count = 7;
    SetLastError(UNSET_ERROR);
    CHECK(!WriteFile(reader, "x", 1, &count, nullptr));
    CHECK_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CHECK_EQ(count, 0u);
    CloseHandle(reader);
    DeleteFileA(path);
}

CASE(delete_reports_a_missing_file)
{
    SetLastError(UNSET_ERROR);
    CHECK(!DeleteFileA("C:\\sp_never_there.bin"));
    CHECK_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

CASE(the_running_program_names_and_opens_its_own_file)
{
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    CHECK(length > 3);
    CHECK_EQ(length, std::strlen(path));
    CHECK(path[1] == ':' && path[2] == '\\');
    HANDLE self = OpenRead(path);
    CHECK(self != INVALID_HANDLE_VALUE);
    CHECK(GetFileSize(self, nullptr) > 1000);
    CloseHandle(self);

    // A name that does not fit is cut and reported with the buffer's size.
    // Whether the last byte then holds a terminator differs between Windows
    // versions, so callers give room for a whole path.
    char small[5] = {'#', '#', '#', '#', '#'};
    SetLastError(UNSET_ERROR);
    CHECK_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    CHECK_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    CHECK(std::memcmp(small, path, 4) == 0);
}

namespace {

constexpr char SESSION_MANAGER[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char PENDING[] = "PendingFileRenameOperations";

// The pending renames as bytes; "<none>" when there are none.
std::string PendingRenames(DWORD* type = nullptr)
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, SESSION_MANAGER, &key) != ERROR_SUCCESS)
        return "<none>";
    char data[4096];
    DWORD size = sizeof data;
    DWORD ignored = 0;
    LONG result = RegQueryValueExA(key, PENDING, nullptr, type != nullptr ? type : &ignored,
                                   reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(data, size) : "<none>";
}

void SetPendingRenames(DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    CHECK_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SESSION_MANAGER, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    if (data == nullptr)
        RegDeleteValueA(key, PENDING);
    else
        CHECK_EQ(RegSetValueExA(key, PENDING, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace

CASE(delayed_renames_are_recorded_as_nt_records_them)
{
    DWORD savedType = 0;
    std::string saved = PendingRenames(&savedType);
    SetPendingRenames(0, nullptr, 0);
    WriteText("C:\\sp_from.txt", "stays");
    SetLastError(UNSET_ERROR);
    CHECK(MoveFileExA("C:\\sp_gone.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    CHECK(MoveFileExA("C:\\sp_from.txt", "C:\\sp_to.txt",
                      MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    CHECK(MoveFileExA("C:\\sp_a.txt", "C:\\sp_b.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    CHECK_EQ(GetLastError(), UNSET_ERROR);
    DWORD type = 0;
    static const char EXPECTED[] = "\\??\\C:\\sp_gone.txt\0\0"
                                   "\\??\\C:\\sp_from.txt\0!\\??\\C:\\sp_to.txt\0"
                                   "\\??\\C:\\sp_a.txt\0\\??\\C:\\sp_b.txt\0";
    CHECK(PendingRenames(&type) == std::string(EXPECTED, sizeof EXPECTED));
    CHECK_EQ(type, REG_MULTI_SZ);
    // Nothing moves before the restart.
    CHECK_EQ(SizeOf("C:\\sp_from.txt"), 5u);
    CHECK_EQ(SizeOf("C:\\sp_to.txt"), INVALID_FILE_SIZE);
    DeleteFileA("C:\\sp_from.txt");

    // A value of another type is not touched, and the call fails.
    DWORD number = 1;
    SetPendingRenames(REG_DWORD, &number, 4);
    CHECK(!MoveFileExA("C:\\sp_gone.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    CHECK(PendingRenames(&type) == std::string("\1\0\0\0", 4));
    CHECK_EQ(type, REG_DWORD);

    if (saved == "<none>")
        SetPendingRenames(0, nullptr, 0);
    else
        SetPendingRenames(savedType, saved.data(), static_cast<DWORD>(saved.size()));
}

CASE(a_rename_replaces_an_existing_file_only_when_asked)
{
    WriteText("C:\\sp_move_a.txt", "a");
    WriteText("C:\\sp_move_b.txt", "bb");
    SetLastError(UNSET_ERROR);
    CHECK(!MoveFileExA("C:\\sp_move_a.txt", "C:\\sp_move_b.txt", 0));
    CHECK_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CHECK(MoveFileExA("C:\\sp_move_a.txt", "C:\\sp_move_b.txt", MOVEFILE_REPLACE_EXISTING));
    CHECK_EQ(SizeOf("C:\\sp_move_a.txt"), INVALID_FILE_SIZE);
    CHECK_EQ(SizeOf("C:\\sp_move_b.txt"), 1u);
    CHECK(MoveFileExA("C:\\sp_move_b.txt", "C:\\sp_move_c.txt", 0));
    CHECK_EQ(SizeOf("C:\\sp_move_c.txt"), 1u);
    SetLastError(UNSET_ERROR);
    CHECK(!MoveFileExA("C:\\sp_move_b.txt", "C:\\sp_move_d.txt", 0));
    CHECK_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    DeleteFileA("C:\\sp_move_c.txt");
}

// Windows refuses a name holding a wildcard, one of < > " | or a control
// character, whatever the call, and drops the dots and spaces that end a
// path: "name.txt." is "name.txt".
CASE(names_windows_does_not_take_are_refused_and_trailing_dots_dropped)
{
    const char* refused[] = {"C:\\sp_Au|ro*ra?.scr", "C:\\sp_a<b.txt", "C:\\sp_a>b.txt", "C:\\sp_a\"b.txt",
                             "C:\\sp_a\x01" "b.txt", "C:\\sp_dir?\\b.txt"};
    WriteText("C:\\sp_name_ok.txt", "ok");
    for (const char* name : refused) {
        SetLastError(UNSET_ERROR);
        HANDLE file = Create(name, CREATE_ALWAYS);
        CHECK(file == INVALID_HANDLE_VALUE);
        CHECK_EQ(GetLastError(), ERROR_INVALID_NAME);
        SetLastError(UNSET_ERROR);
        CHECK(!MoveFileExA("C:\\sp_name_ok.txt", name, MOVEFILE_REPLACE_EXISTING));
        CHECK_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    CHECK_EQ(SizeOf("C:\\sp_name_ok.txt"), 2u);
    DeleteFileA("C:\\sp_name_ok.txt");
    WriteText("C:\\sp_trailing.txt. .", "abc");
    CHECK_EQ(SizeOf("C:\\sp_trailing.txt"), 3u);
    CHECK(DeleteFileA("C:\\sp_trailing.txt.."));
    CHECK_EQ(SizeOf("C:\\sp_trailing.txt"), INVALID_FILE_SIZE);
}

int main()
{
    return check::RunAll("file_calls", PLATFORM_NAME);
}
