// saverpack try on Windows: there is no Wine to start; the installer can
// simply be run.
#include "tools/commands.h"

int RunTry(Args& args)
{
    (void)args;
    throw ToolError{"try", "runs installers under Wine on Linux; on Windows, run the installer itself"};
}
