// The installer program only restores entries: it decompresses and never
// compresses. Its build links this in place of the LZHUF encoder, which is
// about half of the codec's code; a stream that is asked to compress inside
// the installer stops at once and fails as aborted.
#include "codec/lzhuf.h"
#include "codec/stream.h"

void LzhufEncode()
{
    AbortStream();
}
