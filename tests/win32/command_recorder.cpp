// A stand-in for the programs that file associations start: writes the
// command line it was started with to C:\sp_recorded.txt and exits. The
// shell suites point associations at it under Wine, where WinExec really
// starts programs, and read back what it recorded. It writes a temporary
// file first and renames it, so a reader never sees half a line.
#include <windows.h>

#include <cstring>

int main()
{
    const char* line = GetCommandLineA();
    HANDLE file = CreateFileA("C:\\sp_recorded.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    CloseHandle(file);
    return MoveFileExA("C:\\sp_recorded.tmp", "C:\\sp_recorded.txt", MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
