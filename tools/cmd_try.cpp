// saverpack try: runs an installer file under Wine in a throwaway prefix.
#include "tools/commands.h"

int RunTry(Args& args)
{
    (void)args;
    throw ToolError{"try", "not available in this build yet"};
}
