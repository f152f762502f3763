// Renaming or deleting a file at the next start of Windows: through
// MoveFileExA where the system keeps such a list itself, otherwise through
// the "[Rename]" section of WinInit.Ini, which Windows carries out and
// removes when it starts.
#include "shell/shell.h"

#include "base/in_register.h"

#include <cstdint>
#include <cstring>

namespace {

// The "[Rename]" line ("<new name>=<existing name>" CR LF): room for two
// full paths, the equals sign, CR LF and the NUL.
constexpr std::size_t REBOOT_LINE_SIZE = 2 * SHELL_PATH_SIZE + 4;

// The module's buffers, in one record reached through a register
// (base/in_register.h):
//   line: the "[Rename]" line;
//   winInitPath: WinInit.Ini's full path. Its own buffer, not the path
//     buffer, which the caller's existing name may live in.
struct Reboot {
    char line[REBOOT_LINE_SIZE];
    char winInitPath[SHELL_PATH_SIZE];
};
Reboot TheReboot;

constexpr char WININIT_NAME[] = "WinInit.Ini";
constexpr char RENAME_HEADER[] = "[Rename]\r\n";
constexpr std::size_t RENAME_HEADER_LENGTH = sizeof RENAME_HEADER - 1;  // 10
constexpr char DELETE_NAME[] = "NUL";

// Builds "<first>=<second>" CR LF in r.line. Returns its length, or 0
// when it does not fit.
std::size_t BuildRebootLine(Reboot& r, const char* first, const char* second)
{
    std::size_t firstLength = std::strlen(first);
    std::size_t secondLength = std::strlen(second);
    std::size_t length = firstLength + 1 + secondLength + 2;
    if (length + 1 > REBOOT_LINE_SIZE)
        return 0;
    char* p = r.line;
    std::memcpy(p, first, firstLength);
    p += firstLength;
    *p++ = '=';
    std::memcpy(p, second, secondLength);
    p += secondLength;
    std::memcpy(p, "\r\n", 3);
    return length;
}

// Edits the mapped file in place. text holds size bytes of the file and at
// least RENAME_HEADER_LENGTH + lineLength zero bytes after them. Returns the
// new size.
//
// The searches see the text up to its first zero byte, which the
// enlargement guarantees at the latest at offset size. Where the text ends
// before the file does, the end of the text is that zero byte: a missing
// section goes there, where the next search and Windows will see it, and
// the bytes from the zero byte on move behind it. So nothing of the file is
// lost, whatever it holds.
std::uint32_t EditRenameSection(const Reboot& r, char* text, std::uint32_t size, std::size_t lineLength)
{
    int header = FindNoCase(text, RENAME_HEADER);
    std::size_t insertAt;
    std::size_t insertLength;
    if (header == 0) {
        // The first zero byte: within the file, or the first one of the
        // enlargement at offset size.
        insertAt = std::strlen(text);
        insertLength = RENAME_HEADER_LENGTH + lineLength;
    } else {
        char* section = text + (header - 1);
        if (FindNoCase(section, r.line) != 0)
            return size;
        // Directly after the header line: the header ends in CR LF, so its
        // line feed is its last character.
        insertAt = static_cast<std::size_t>(section - text) + RENAME_HEADER_LENGTH;
        insertLength = lineLength;
    }
    std::memmove(text + insertAt + insertLength, text + insertAt, size - insertAt);
    char* p = text + insertAt;
    if (header == 0) {
        std::memcpy(p, RENAME_HEADER, RENAME_HEADER_LENGTH);
        p += RENAME_HEADER_LENGTH;
    }
    std::memcpy(p, r.line, lineLength);
    return size + static_cast<std::uint32_t>(insertLength);
}

}  // namespace

int DeleteAtReboot(const char* existing, const char* newName)
{
    // A rename at the next start replaces the file it is for: without the
    // flag Windows would leave the old file and drop the new one.
    BOOL moved = MoveFileExA(existing, newName,
                             newName != nullptr ? MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING
                                                : MOVEFILE_DELAY_UNTIL_REBOOT);
    if (moved)
        return moved;

    Reboot& r = *InRegister(&TheReboot);
    std::size_t lineLength = BuildRebootLine(r, newName != nullptr ? newName : DELETE_NAME, existing);
    // WinInit.Ini belongs in the Windows directory that Windows reports,
    // and Windows looks for it nowhere else: no stand-in directory.
    if (lineLength == 0 || !WindowsPathInto(r.winInitPath, WININIT_NAME, false))
        return 0;

    HANDLE file = CreateFileA(r.winInitPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;

    // The view is searched with int positions: the enlarged file must stay
    // below 2 GB, far beyond any real WinInit.Ini.
    // The size as the position of the file's end (SetFilePointer, which the
    // edit needs anyway, in place of GetFileSize: one import fewer).
    LONG sizeHigh = 0;
    DWORD low = SetFilePointer(file, 0, &sizeHigh, FILE_END);
    int result = 0;
    std::uint32_t size = low;
    // In 32 bits: the room for the edit is a few hundred bytes, so the
    // limit less that room cannot wrap round, and INVALID_FILE_SIZE (a
    // failed call) lies above it.
    std::uint32_t room = static_cast<std::uint32_t>(lineLength + RENAME_HEADER_LENGTH);
    static_assert(REBOOT_LINE_SIZE + RENAME_HEADER_LENGTH < 0x7FFFFFFFu);
    if (sizeHigh == 0 && low <= 0x7FFFFFFFu - room) {
        // The mapping is larger than the file by the room the edit may need;
        // creating it grows the file, with zero bytes.
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0,
                                            low + room, nullptr);
        if (mapping != nullptr) {
            void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
            if (view != nullptr) {
                size = EditRenameSection(r, static_cast<char*>(view), size, lineLength);
                UnmapViewOfFile(view);
                result = 1;
            }
            CloseHandle(mapping);
        }
        // Back to the real length: this removes the zero bytes of the
        // enlargement, and after a failure it gives the file its old length
        // (and, since the bytes before it were not touched, its old content).
        SetFilePointer(file, static_cast<LONG>(size), nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    CloseHandle(file);
    return result;
}
