// saverpack: creates, inspects and verifies the files of the saverpack
// installer system from the command line.
#include "platform/tool_stdio.h"
#include "tools/output.h"
#include "tools/run.h"

int main(int argc, char** argv)
{
    UseBinaryStdio();
    CatchInterrupts(RemoveTemporariesNow);
    return RunSaverpack(argc, argv);
}
