// A helper library for the tests: exports "Version" (no arguments, a signed
// 32-bit result), built once per HELPER_VERSION. Linked with --kill-at, so
// that the export has its plain name on 32-bit Windows too.
#include <cstdint>

extern "C" __declspec(dllexport) std::int32_t __stdcall Version()
{
    return HELPER_VERSION;
}
