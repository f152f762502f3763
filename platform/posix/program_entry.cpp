// The entry of a Windows program built for the host: what the Windows
// loader and C runtime do before WinMain, here main does. The program's
// instance is the running program's module; there is no previous
// instance, as on every 32-bit Windows.
#include "platform/win32.h"

int main()
{
    return WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWDEFAULT);
}
