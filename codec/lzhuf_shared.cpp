// LZHUF codec: what the encoder and the decoder share (see
// codec/lzhuf_shared.h), the codec's slots and the memory helpers' source
// and sink.
#include "codec/lzhuf_shared.h"

#include <cstring>

// The four slots stay null until PointAtMemory points them at the memory source and sink;
// ResetLzhufModule sets them back to null.
CodecByteReader CodecReadByte = nullptr;
CodecByteWriter CodecWriteByte = nullptr;
CodecSizeWriter CodecWriteSize = nullptr;
CodecSizeReader CodecReadSize = nullptr;

CodecRunState CodecRun = {};

namespace lzhuf {

std::uint8_t ring[RING_BYTES];
std::uint16_t nodeCount[NODE_COUNT + 1 + 2 * LOOKUP_BITS];
std::int16_t nodeChild[NODE_COUNT];
std::int16_t nodeParent[NODE_COUNT + SYMBOL_COUNT];

// Publishes the cached positions so the read slot sees where the codec stands; ReadByte reloads
// the whole port afterwards, as the slot may move the windows.
[[gnu::noinline]] int ReadByteSlow(const std::uint8_t* in, std::uint8_t* out)
{
    CodecInNext = in;
    CodecOutNext = out;
    return CodecReadByte();
}

[[gnu::noinline]] void WriteByteSlow(const std::uint8_t* in, std::uint8_t* out, int b)
{
    CodecInNext = in;
    CodecOutNext = out;
    CodecWriteByte(b);
}

// Leaves 0-313 get count 1; internal node j joins node 2(j-314) and the one after, so node 314
// joins 0 and 1 with count 2, and the root 626 joins 624 and 625.
void ResetHuffmanTree()
{
    for (int s = 0; s < SYMBOL_COUNT; ++s) {
        nodeCount[s] = 1;
        nodeChild[s] = static_cast<std::int16_t>(LEAF_BASE + s);
        nodeParent[LEAF_BASE + s] = static_cast<std::int16_t>(s);
    }
    int i = 0;
    for (int j = SYMBOL_COUNT; j < NODE_COUNT; ++j) {
        nodeCount[j] = static_cast<std::uint16_t>(nodeCount[i] + nodeCount[i + 1]);
        nodeChild[j] = static_cast<std::int16_t>(i);
        nodeParent[i] = nodeParent[i + 1] = static_cast<std::int16_t>(j);
        i += 2;
    }
    // No count exceeds 0xFFFF, so CountNode's neighbour scan stops here.
    nodeCount[NODE_COUNT] = 0xFFFF;
    // The root's parent is 0, which ends CountUpFrom's loop.
    nodeParent[ROOT_NODE] = 0;
}

void RebuildHuffmanTree()
{
    int j = 0;
    for (int i = 0; i < NODE_COUNT; ++i) {
        // Leaves move to the front in their old order; halving rounding up (5 to 3, 1 to 1) keeps
        // their counts non-decreasing.
        if (nodeChild[i] >= LEAF_BASE) {
            nodeCount[j] = static_cast<std::uint16_t>((nodeCount[i] + 1) / 2);
            nodeChild[j] = nodeChild[i];
            ++j;
        }
    }
    int i = 0;
    for (j = SYMBOL_COUNT; j < NODE_COUNT; ++j) {
        const std::uint32_t f = static_cast<std::uint32_t>(nodeCount[i]) + nodeCount[i + 1];
        int k = j - 1;
        // f is at least nodeCount[i + 1], so the scan stops no lower than i + 1 and the insert
        // never moves the pair being joined.
        while (f < nodeCount[k])
            --k;
        ++k;
        const int moved = j - k;
        // The ranges overlap, hence memmove; moved is 0 when the new node belongs at j.
        std::memmove(&nodeCount[k + 1], &nodeCount[k], sizeof nodeCount[0] * moved);
        std::memmove(&nodeChild[k + 1], &nodeChild[k], sizeof nodeChild[0] * moved);
        nodeCount[k] = static_cast<std::uint16_t>(f);
        nodeChild[k] = static_cast<std::int16_t>(i);
        i += 2;
    }
    // An internal child also gives its sibling k + 1 the same parent.
    for (i = 0; i < NODE_COUNT; ++i) {
        const int k = nodeChild[i];
        nodeParent[k] = static_cast<std::int16_t>(i);
        if (k < LEAF_BASE)
            nodeParent[k + 1] = static_cast<std::int16_t>(i);
    }
}

// ---------------------------------------------------------------------------
// Memory helpers' source and sink
// ---------------------------------------------------------------------------
std::uint32_t MemoryDeclaredSize = 0;
std::uint32_t MemoryDropped = 0;

namespace {


// ReadByte reaches this only when the input window is used up, so -1 marks the end of input.
std::int16_t MemoryReadByte()
{
    return -1;
}

void MemoryWriteByte(std::int32_t)
{
    ++MemoryDropped;
}

// Least significant byte first, e.g. 0x00012345 as 45 23 01 00; bytes past the room count as
// dropped.
std::uint32_t MemoryWriteSize()
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int b = static_cast<int>((MemoryDeclaredSize >> shift) & 0xFF);
        if (CodecOutNext != CodecOutEnd) {
            *CodecOutNext++ = static_cast<std::uint8_t>(b);
        } else {
            MemoryWriteByte(b);
        }
    }
    return MemoryDeclaredSize;
}

std::uint32_t MemoryReadSize()
{
    // With fewer than four bytes left, the rest is consumed and the size reads as 0.
    if (CodecInEnd - CodecInNext < 4) {
        CodecInNext = CodecInEnd;
        return 0;
    }
    std::uint32_t size = 0;
    for (int shift = 0; shift < 32; shift += 8)
        size |= static_cast<std::uint32_t>(*CodecInNext++) << shift;
    return size;
}

}  // namespace

void PointAtMemory(const std::uint8_t* in, std::uint32_t inCount, std::uint8_t* out,
                   std::uint32_t outCapacity)
{
    ResetCodecState();
    CodecReadByte = MemoryReadByte;
    CodecWriteByte = MemoryWriteByte;
    CodecWriteSize = MemoryWriteSize;
    CodecReadSize = MemoryReadSize;
    CodecInNext = in;
    CodecInEnd = in + inCount;
    CodecOutNext = out;
    CodecOutEnd = out + outCapacity;
    MemoryDropped = 0;
}

}  // namespace lzhuf

using namespace lzhuf;

void ResetCodecState()
{
    CodecRun = CodecRunState{};
}

void ResetLzhufModule()
{
    // Also clears the ring positions from RING_START on, which a new stream leaves alone.
    std::memset(ring, 0, sizeof ring);
    std::memset(nodeCount, 0, sizeof nodeCount);
    std::memset(nodeChild, 0, sizeof nodeChild);
    std::memset(nodeParent, 0, sizeof nodeParent);
    CodecReadByte = nullptr;
    CodecWriteByte = nullptr;
    CodecWriteSize = nullptr;
    CodecReadSize = nullptr;
    MemoryDeclaredSize = MemoryDropped = 0;
    ResetCodecState();
}
