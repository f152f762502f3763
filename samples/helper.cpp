// The sample helper library. The installer asks the installed copy for its
// version through the export "Version" (no arguments, a signed 32-bit
// result) and installs this one only over a version older than 2.
#include "platform/win32.h"

extern "C" __declspec(dllexport) int WINAPI Version()
{
    return 2;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
