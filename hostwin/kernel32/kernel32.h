// What the layer's reset (hostwin/layer.h) needs of kernel32.
#pragma once

// Puts kernel32 back to a process's start: no library loaded. Files,
// mappings and the standard handles are the process's own business and
// stay as they are.
void ResetKernel32();
