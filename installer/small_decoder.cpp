// The installer program decodes with the small decoder
// (codec/lzhuf_decode_small.cpp): its build links this in place of
// codec/lzhuf_decode.cpp, whose lookup, history and word-wise copies cost
// about five times the code for up to twice the speed.
#include "codec/lzhuf.h"

void LzhufDecode()
{
    LzhufDecodeSmall();
}
