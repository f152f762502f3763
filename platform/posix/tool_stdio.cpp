#include "platform/tool_stdio.h"

#include <unistd.h>

void UseBinaryStdio() {}

bool StderrIsTerminal()
{
    return isatty(2) != 0;
}

unsigned long CurrentProcessId()
{
    return static_cast<unsigned long>(getpid());
}
