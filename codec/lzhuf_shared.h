// Inside the LZHUF codec: the state and helpers that the encoder
// (codec/lzhuf_encode.cpp) and the decoder (codec/lzhuf_decode.cpp) share,
// defined in codec/lzhuf_shared.cpp: the ring, the adaptive Huffman tree,
// the bit buffers, the position code, the byte windows and the memory
// source and sink. The installer's small decoder
// (codec/lzhuf_decode_small.cpp) takes from here only the ring, the input
// bit buffer, the windows and the memory source and sink; its tree is its
// own. Nothing outside those four files includes this header; the codec's
// users see codec/lzhuf.h. The encoder and the decoders never call each
// other, so a program that decodes only links no encoder.
//
// HUFFMAN. Literals and lengths share one adaptive tree of 314 leaves. Nodes
// 0-626 stand in non-decreasing order of their counts (the sibling property),
// the two children of an internal node at an even index and the odd one after
// it, the root at 626. Counting a symbol walks from its leaf to the root,
// adding one to every node and swapping a node that outgrows its right
// neighbour with the last node of its old count. When the root count reaches
// 0x8000 the tree is rebuilt from the halved leaf counts. Encoder and decoder
// do the same steps, so their trees never differ.
//
// The order of every byte read and written is the observable behaviour of
// the codec (the byte source counts traffic and may stop the input at any
// byte), so both sides read and write exactly when the plain step-by-step
// algorithm does: output bytes go out as soon as eight code bits are pending,
// and the decoder reads input bytes only when eight or fewer bits remain.
// Bytes taken from and put into the windows are only counted when a slot is
// called, so both sides work ahead of that rule inside the windows: the
// encoder's match finder takes input bytes before its coder gets to them
// (see its match finder), and the decoder decodes most items from bits it
// has looked at further on in its input window (see its fast items). Before
// any slot call each side stands exactly where the plain one would.
#pragma once

#include "codec/lzhuf.h"

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the word-wise loads of the codec need a little-endian machine");

namespace lzhuf {

constexpr int LEAF_BASE = NODE_COUNT;  // nodeChild of a leaf is 627 + symbol

// The string compare reads whole 8-byte words, a few bytes past the end of a
// 60-byte string; the ring is padded so that those reads stay inside it.
constexpr int RING_BYTES = RING_SIZE + MAX_MATCH - 1 + 8;

// Ring: positions 0-4095 form the window; the encoder mirrors positions 0-58
// at 4096-4154 so that a string starting anywhere reads on without wrapping.
// Positions from RING_START on are never reset between streams; the
// decoder reads them as 0 until its stream has written them (LzhufDecode).
extern std::uint8_t ring[RING_BYTES];

// Huffman tree. nodeCount[627] holds 0xFFFF and stops every upward scan.
// nodeParent[627 + s] is the leaf node of symbol s. Past the sentinel the
// decoder keeps spare count slots (see LookupSpare in the decoder), one
// pair for each of the LOOKUP_BITS levels of its lookup.
constexpr int LOOKUP_BITS = 5;
extern std::uint16_t nodeCount[NODE_COUNT + 1 + 2 * LOOKUP_BITS];
extern std::int16_t nodeChild[NODE_COUNT];
extern std::int16_t nodeParent[NODE_COUNT + SYMBOL_COUNT];

// Bit buffers. inBits keeps its valid bits at the top of the word, as does
// outBits; the counts say how many are valid / pending.
inline std::uint32_t& inBits = CodecRun.inBits;
inline std::int32_t& inCount = CodecRun.inCount;
inline std::uint64_t& outBits = CodecRun.outBits;
inline std::int32_t& outCount = CodecRun.outCount;

// Position code: u = v >> 6 gets a canonical prefix code, consecutive binary
// numbers in increasing u, lengthened by 0 bits where the length steps up:
// 3 bits for u = 0, 4 for 1-3, 5 for 4-11, 6 for 12-23, 7 for 24-47, 8 for
// 48-63. The encoder keeps each code left-aligned in a byte; the decoder
// looks the next eight stream bits up in two 256-entry tables.
struct PositionTables {
    std::uint8_t encodeLength[64];
    std::uint8_t encodeCode[64];
    std::uint8_t decodeValue[256];
    std::uint8_t decodeLength[256];
};

constexpr int PositionCodeLength(int u)
{
    return u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
}

constexpr PositionTables MakePositionTables()
{
    PositionTables t{};
    int code = 0;
    int length = 3;
    for (int u = 0; u < 64; ++u) {
        if (u > 0) {
            const int next = PositionCodeLength(u);
            code = (code + 1) << (next - length);
            length = next;
        }
        t.encodeLength[u] = static_cast<std::uint8_t>(length);
        t.encodeCode[u] = static_cast<std::uint8_t>(code << (8 - length));
        const int first = code << (8 - length);
        for (int i = first; i < first + (1 << (8 - length)); ++i) {
            t.decodeValue[i] = static_cast<std::uint8_t>(u);
            t.decodeLength[i] = static_cast<std::uint8_t>(length);
        }
    }
    return t;
}

inline constexpr PositionTables positionTables = MakePositionTables();
static_assert(positionTables.encodeCode[11] == 0x88 && positionTables.encodeLength[11] == 5);
static_assert(positionTables.encodeCode[63] == 0xFF && positionTables.decodeValue[0xEF] == 47);

// ---------------------------------------------------------------------------
// The byte windows, cached in locals of the running encoder or decoder. Every
// slot call publishes the cache first and rereads the windows after it,
// because the owner may move them (a new buffer, the end of the input).
// ---------------------------------------------------------------------------
struct Port {
    const std::uint8_t* in;
    const std::uint8_t* inEnd;
    std::uint8_t* out;
    std::uint8_t* outEnd;
};

inline Port LoadPort()
{
    return Port{CodecInNext, CodecInEnd, CodecOutNext, CodecOutEnd};
}

inline void StorePort(const Port& port)
{
    CodecInNext = port.in;
    CodecOutNext = port.out;
}

// The slow paths take the cached positions by value, so that the cache
// itself never has its address taken and stays in registers. They publish
// the positions and call the read or write slot.
int ReadByteSlow(const std::uint8_t* in, std::uint8_t* out);
void WriteByteSlow(const std::uint8_t* in, std::uint8_t* out, int b);

[[gnu::always_inline]] inline int ReadByte(Port& port)
{
    if (port.in != port.inEnd) [[likely]]
        return *port.in++;
    const int b = ReadByteSlow(port.in, port.out);
    port = LoadPort();
    return b;
}

[[gnu::always_inline]] inline void WriteByte(Port& port, int b)
{
    if (port.out != port.outEnd) [[likely]] {
        *port.out++ = static_cast<std::uint8_t>(b);
        return;
    }
    WriteByteSlow(port.in, port.out, b);
    port = LoadPort();
}

// ---------------------------------------------------------------------------
// Huffman tree
// ---------------------------------------------------------------------------

// The fresh tree: every symbol counted once.
void ResetHuffmanTree();

// Halves the leaf counts (rounding up) and builds the internal nodes anew,
// each new node placed after every node whose count does not exceed its own.
void RebuildHuffmanTree();

// Decoder only (codec/lzhuf_decode.cpp): empties the decoder's lookup
// entries that walk through node p.
void ForgetLookupThrough(int p);

// neighbour's changes places with the last node whose count is still below
// k (all nodes from x up to that one held k - 1). Returns the node where the
// count now stands: x, or the node it changed places with. When decoding, a
// swap also empties the lookup entries that walk through either node; the
// decoder passes Shallow false for a node it knows to lie deeper than the
// lookup reaches, whose own entries there are none to empty.
template <bool Decoding, bool Shallow = true>
[[gnu::always_inline]] inline int CountNode(int x)
{
    const std::uint32_t k = ++nodeCount[x];
    if (k <= nodeCount[x + 1]) [[likely]]
        return x;
    int l = x + 1;
    while (k > nodeCount[l + 1])
        ++l;
    if constexpr (Decoding) {
        if constexpr (Shallow)
            ForgetLookupThrough(x);
        ForgetLookupThrough(l);
    }
    nodeCount[x] = nodeCount[l];
    nodeCount[l] = static_cast<std::uint16_t>(k);
    const int i = nodeChild[x];
    nodeParent[i] = static_cast<std::int16_t>(l);
    if (i < LEAF_BASE)
        nodeParent[i + 1] = static_cast<std::int16_t>(l);
    const int j = nodeChild[l];
    nodeChild[l] = static_cast<std::int16_t>(i);
    nodeParent[j] = static_cast<std::int16_t>(x);
    if (j < LEAF_BASE)
        nodeParent[j + 1] = static_cast<std::int16_t>(x);
    nodeChild[x] = static_cast<std::int16_t>(j);
    return l;
}

// Counts every node from x up to the root, following the parent links.
template <bool Decoding>
inline void CountUpFrom(int x)
{
    do {
        x = nodeParent[CountNode<Decoding>(x)];
    } while (x != 0);
}

inline std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store64(std::uint8_t* p, std::uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// ---------------------------------------------------------------------------
// Memory helpers' source and sink (LzhufEncodeMemory, LzhufDecodeMemory)
// ---------------------------------------------------------------------------

// The size the encoder writes, and the bytes dropped beyond the room.
extern std::uint32_t MemoryDeclaredSize;
extern std::uint32_t MemoryDropped;

// ResetCodecState, then the four slots pointed at the memory source and
// sink and the windows at the buffers; nothing dropped yet.
void PointAtMemory(const std::uint8_t* in, std::uint32_t inCount, std::uint8_t* out,
                   std::uint32_t outCapacity);

}  // namespace lzhuf
