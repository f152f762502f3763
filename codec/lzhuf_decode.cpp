// LZHUF codec: the decoder. It shares the Huffman tree, the ring, the bit
// buffers and the position code with the encoder (codec/lzhuf_shared.h) and
// never calls it, so that a program that only decodes links no encoder.
//
// Decoding runs in two ways that give the same bytes and read and write at
// the same moments as the plain step-by-step decoder: fast items
// (DecodeFastItems) while both byte windows hold whole items, and one item
// the plain way, every byte through the slots, wherever a slot falls due.
#include "codec/lzhuf_shared.h"

#include <cstddef>
#include <cstring>

using namespace lzhuf;

namespace {

// Decoder lookup of the top levels of the Huffman tree. Entry b, for the
// next LOOKUP_BITS stream bits b, holds where the walk from the root along
// those bits stands after it has reached a leaf or used all LOOKUP_BITS
// bits: lookupCode = (the nodeChild value reached << 4) | bits used, 0 for
// an entry not yet filled, and lookupCount the nodes walked, in the order in
// which counting the symbol visits them: the deepest first, the root last.
// A walk of fewer than LOOKUP_BITS levels is padded at the front with spare
// count slots, so that every entry lists LOOKUP_BITS + 1 nodes and the
// counting runs the same straight steps whatever the code length.
//
// An entry depends only on nodeChild of the nodes it walks through. Counting
// changes nodeChild only where two nodes change places, and those keep their
// own places in the tree (only what hangs below them moves), so a swap makes
// stale exactly the entries whose bits begin with the code of one of the two
// nodes, when that node is at most LOOKUP_BITS levels deep; the decoder
// empties those entries at each swap (a few in a hundred symbols on text)
// and refills entries when it next meets them. A rebuild empties them all.
//
// Five levels measured best (3 to 8 tried): deeper entries go stale more
// often, and refilling them costs more than walking the levels bit by bit.
constexpr int LOOKUP_SIZE = 1 << LOOKUP_BITS;
constexpr int LOOKUP_PATH = 8;  // LOOKUP_BITS + 1 nodes, padded to a power of two
static_assert(LOOKUP_PATH >= LOOKUP_BITS + 1);
std::uint16_t lookupCode[LOOKUP_SIZE];
std::int16_t lookupCount[LOOKUP_SIZE][LOOKUP_PATH];

// Spare count slot i stands in for a level that a short code does not have.
// Its right neighbour holds 0xFFFF, so counting it never moves anything; each
// padding level has its own slot, so that the counts of one symbol do not
// wait on each other in memory.
constexpr int LookupSpare(int i)
{
    return NODE_COUNT + 1 + 2 * i;
}

// Decoder history: the decoded bytes in a straight line, the last 4096 of
// them being the window. A match copies from w - position - 1 on without
// wrapping, and whole words may be written past w, where nothing is kept
// yet. When w comes near the end, the window moves back to the start. The
// ring itself is loaded from the history at the start of a decode and
// written back at its end; history[j] stands for ring position
// (historyBase + j) mod 4096.
constexpr int HISTORY_SIZE = 16384;
// Room kept after w: a whole match and a word written past it.
constexpr int HISTORY_SLACK = MAX_MATCH + 12;
std::uint8_t history[HISTORY_SIZE];
std::uint32_t historyBase;

}  // namespace

// Empties the lookup entries that walk through node p (see lookupCode): the
// code of p is read off the parity of p and of each node above it.
[[gnu::noinline]] void lzhuf::ForgetLookupThrough(int p)
{
    unsigned code = 0;
    int depth = 0;
    while (p != ROOT_NODE) {
        if (depth == LOOKUP_BITS)
            return;
        code |= static_cast<unsigned>(p & 1) << depth;
        p = nodeParent[p];
        ++depth;
    }
    const int shift = LOOKUP_BITS - depth;
    std::memset(&lookupCode[code << shift], 0, sizeof lookupCode[0] << shift);
}

// Counting one node: x gains one. A node whose new count k exceeds its right

namespace {

// ---------------------------------------------------------------------------
// Decoder input
// ---------------------------------------------------------------------------

// Tops the bit buffer up while eight or fewer bits are left, one byte at a
// time; past the end of the input the bytes count as 0.
[[gnu::always_inline]] inline void FillCodeBits(Port& port, std::uint32_t& bits, int& count)
{
    while (count <= 8) {
        int b = ReadByte(port);
        if (b < 0)
            b = 0;
        bits |= static_cast<std::uint32_t>(b) << (24 - count);
        count += 8;
    }
}

[[gnu::always_inline]] inline int GetCodeBit(Port& port, std::uint32_t& bits, int& count)
{
    FillCodeBits(port, bits, count);
    const int bit = static_cast<int>(bits >> 31);
    bits <<= 1;
    --count;
    return bit;
}

[[gnu::always_inline]] inline int GetCodeByte(Port& port, std::uint32_t& bits, int& count)
{
    FillCodeBits(port, bits, count);
    const int byte = static_cast<int>(bits >> 24);
    bits <<= 8;
    count -= 8;
    return byte;
}

// Fills lookup entry b (see lookupCode) by walking down from the root.
[[gnu::noinline]] void FillLookup(int b)
{
    std::int16_t path[LOOKUP_BITS + 1];
    path[0] = ROOT_NODE;
    int x = nodeChild[ROOT_NODE];
    int used = 0;
    do {
        const int node = x + ((b >> (LOOKUP_BITS - 1 - used)) & 1);
        path[++used] = static_cast<std::int16_t>(node);
        x = nodeChild[node];
    } while (x < LEAF_BASE && used < LOOKUP_BITS);
    std::int16_t* up = lookupCount[b];
    int k = 0;
    for (; k < LOOKUP_BITS - used; ++k)
        up[k] = static_cast<std::int16_t>(LookupSpare(k));
    for (int level = used; level >= 0; --level)
        up[k++] = path[level];
    lookupCode[b] = static_cast<std::uint16_t>((x << 4) | used);
}

// CountNode for the decoder, with the rare swap out of line, so that the
// straight counting steps of a symbol stay short.
template <bool Shallow>
[[gnu::noinline]] int CountNodeOutOfLine(int x)
{
    return CountNode<true, Shallow>(x);
}

template <bool Shallow>
[[gnu::always_inline]] inline int CountDecodedNode(int x)
{
    if (nodeCount[x] + 1u <= nodeCount[x + 1]) [[likely]] {
        ++nodeCount[x];
        return x;
    }
    return CountNodeOutOfLine<Shallow>(x);
}

// Counts decoded symbol s, the tree rebuilt first when the root has reached
// 0x8000. The nodes walked are deep[0 .. n - 1] below the levels of lookup
// entry b (top down), and the entry's nodes. As long as no node changes
// places, the next node up is the one the walk passed, so the counting need
// not wait for the parent links. Swaps are rare (a few in a hundred symbols
// on text); after one the path above is another, and the counting goes on
// through the parent links. A rebuild invalidates the whole path.
[[gnu::always_inline]] inline void CountDecodedSymbol(int s, const std::int16_t* deep, int n, int b)
{
    if (nodeCount[ROOT_NODE] == COUNT_LIMIT) [[unlikely]] {
        RebuildHuffmanTree();
        std::memset(lookupCode, 0, sizeof lookupCode);
        CountUpFrom<true>(nodeParent[LEAF_BASE + s]);
        return;
    }
    int x = 0;
    int at = 0;
    for (int i = n - 1; i >= 0; --i) {
        x = deep[i];
        at = CountDecodedNode<false>(x);
        if (at != x) [[unlikely]]
            goto swapped;
    }
    {
        const std::int16_t* up = lookupCount[b];
#pragma GCC unroll 8
        for (int i = 0; i < LOOKUP_BITS; ++i) {
            x = up[i];
            at = CountDecodedNode<true>(x);
            if (at != x) [[unlikely]]
                goto swapped;
        }
        // The root has the 0xFFFF sentinel on its right: it never moves.
        ++nodeCount[ROOT_NODE];
        return;
    }
swapped:
    const int parent = nodeParent[at];
    if (parent != 0)
        CountUpFrom<true>(parent);
}

inline std::uint64_t LoadBig64(const std::uint8_t* p)
{
    return __builtin_bswap64(Load64(p));
}

// Moves the window (the last 4096 decoded bytes) back to the start of the
// history.
[[gnu::noinline]] void SlideHistory(int& w)
{
    std::memmove(history, history + w - RING_SIZE, RING_SIZE);
    historyBase += static_cast<std::uint32_t>(w - RING_SIZE);
    w = RING_SIZE;
}

// DecodeFastItems decodes items straight from the input window into the
// history, for as long as each one lies wholly inside both windows and the
// size, and then hands the bytes it made to the output window. wAt is the
// caller's history position w.
//
// On entry it assumes:
//   - at least two bytes in the input window and room for one byte in the
//     output window: port.inEnd - port.in >= 2, port.out != port.outEnd;
//   - produced < DecodeTarget;
//   - w <= HISTORY_SIZE - HISTORY_SLACK (the caller has slid the history),
//     history[w - 4096 .. w) being the window;
//   - bits holds count valid code bits (0-16) at its top and 0 below them,
//     and port.in is the next input byte: the plain decoder's bit buffer;
//   - the Huffman tree, and the lookup entries that are filled, stand as
//     the items decoded so far have left them.
// On return it guarantees:
//   - it has decoded k >= 0 whole items, counted them in the tree and put
//     their m >= 0 bytes into history[w .. w + m) and into the output
//     window; w, port.out and produced have grown by m; produced <=
//     DecodeTarget, port.out <= port.outEnd, w <= HISTORY_SIZE - 8;
//   - port.in, bits and count are where the plain decoder would have them
//     after those items, up to input bytes it would take before its next
//     bit anyway (no slot call can tell the two apart), with 0 below the
//     valid bits;
//   - no slot was called.
// Result 1: it stopped before an item that does not lie wholly inside the
// windows and the size; the caller decodes that item the plain way. Result
// 0: the top-up came near the end of the input window; the caller goes on,
// and with two bytes or more left calls it again, which then decodes the
// rest of the window from a copy followed by zeros.
//
// How it works. The bits come from a 64-bit word, topped up from the
// input window before each item to at least 56 bits (an item takes
// at most 21 + 8 + 6), and the bytes go to the history only; they
// are copied to the output window when the fast items stop. An item
// is decoded first without changing anything; it is kept only when
// it lies wholly inside both windows (and the size), so that no slot
// can fall due within it. Otherwise the bits go back and the item is
// decoded the plain way (in LzhufDecode), which calls the slots where
// they fall.
//
// The bytes that the plain decoder has read only matter when a slot
// is called, and it reads them by a fixed rule: before taking a bit
// or a byte at bit offset t of the code it has read (t >> 3) + 2
// bytes. Every item ends with a bit, so after an item that ended at
// offset t, (t + 15) >> 3 bytes are read and 8-15 bits are in hand:
// with `have` bits in the word and the word topped up to byte `in`,
// that is byte in - ((have - 8) >> 3).
//
// The top-up reads eight bytes, which near the end of the input
// window would lie beyond it; there the rest of the window is first
// copied to `tail`, followed by zeros, and decoded from there.
[[gnu::always_inline]] inline int DecodeFastItems(Port& port, std::uint32_t& bits, int& count, int& wAt,
                                                 std::uint32_t& produced)
{
    std::uint8_t tail[32];
    const std::uint8_t* in = port.in;
    const std::uint8_t* inEnd = port.inEnd;
    const std::uint8_t* loadLimit = port.inEnd - 8;
    if (port.inEnd - port.in < 16) {
        const auto left = static_cast<std::size_t>(port.inEnd - port.in);
        std::memset(tail, 0, sizeof tail);
        std::memcpy(tail, port.in, left);
        in = tail;
        inEnd = tail + left;
        loadLimit = tail + 16;
    }
    const std::uint8_t* const start = in;
    std::uint64_t word = static_cast<std::uint64_t>(bits) << 32;
    int have = count;
    int w = wAt;
    const int w0 = w;
    std::int64_t room = port.outEnd - port.out;
    if (room > DecodeTarget - produced)
        room = DecodeTarget - produced;
    if (room > HISTORY_SIZE - 8 - w)
        room = HISTORY_SIZE - 8 - w;
    const int wEnd = w0 + static_cast<int>(room);
    bool stopped = false;
    std::int16_t deep[NODE_COUNT];
    do {
        word |= LoadBig64(in) >> have;
        in += (63 - have) >> 3;
        have |= 56;
        const std::uint64_t wordBefore = word;
        const int haveBefore = have;
        const int b = static_cast<int>(word >> (64 - LOOKUP_BITS));
        if (lookupCode[b] == 0) [[unlikely]]
            FillLookup(b);
        const int entry = lookupCode[b];
        const int used = entry & 0xF;
        int x = entry >> 4;
        word <<= used;
        have -= used;
        int n = 0;
        while (x < LEAF_BASE) {
            const int node = x + static_cast<int>(word >> 63);
            word <<= 1;
            --have;
            deep[n++] = static_cast<std::int16_t>(node);
            x = nodeChild[node];
        }
        const int symbol = x - LEAF_BASE;
        // Literal and match take the same steps, so that the
        // decoder need not guess which comes: the position is read
        // off the next bits either way, and a literal takes none of
        // them and writes a word that holds its byte.
        const bool match = symbol >= 256;
        const int top = static_cast<int>(word >> 56);
        const int prefix = positionTables.decodeLength[top];
        const int position =
            (positionTables.decodeValue[top] << 6) | static_cast<int>((word << prefix) >> 58);
        // All ones for a match, 0 for a literal: chosen by masks, not
        // by a branch.
        const int matchMask = -static_cast<int>(match);
        const int taken = (prefix + 6) & matchMask;
        const int length = 1 + ((symbol - 256 + MATCH_THRESHOLD) & matchMask);
        word <<= taken;
        have -= taken;
        if (w + length > wEnd || in - ((have - 8) >> 3) > inEnd) [[unlikely]] {
            word = wordBefore;
            have = haveBefore;
            stopped = true;
            break;
        }
        CountDecodedSymbol(symbol, deep, n, b);
        std::uint8_t* to = history + w;
        const std::uint8_t* from = to - position - 1;
        w += length;
        // A match of up to eight bytes whose bytes are all older than
        // it is one word; what the word writes past it is not kept.
        const std::uint64_t copied = Load64(from);
        const auto wordMask = static_cast<std::uint64_t>(static_cast<std::int64_t>(matchMask));
        Store64(to, (copied & wordMask) | (static_cast<std::uint64_t>(symbol) & ~wordMask));
        if (match && (length > 8 || position + 1 < length)) [[unlikely]] {
            if (position >= 7) {
                // Every word read lies at least eight bytes back, so it
                // holds only bytes already in place.
                for (int k = 8; k < length; k += 8)
                    Store64(to + k, Load64(from + k));
            } else {
                // The match overlaps the bytes it makes: it repeats them.
                for (int k = 0; k < length; ++k)
                    to[k] = from[k];
            }
        }
    } while (in <= loadLimit);
    const std::uint8_t* next = in - ((have - 8) >> 3);
    count = have - 8 * static_cast<int>(in - next);
    bits = static_cast<std::uint32_t>(word >> 32) & ~(~std::uint32_t{0} >> count);
    port.in += next - start;
    const int made = w - w0;
    std::memcpy(port.out, history + w0, static_cast<std::size_t>(made));
    port.out += made;
    produced += static_cast<std::uint32_t>(made);
    wAt = w;
    return stopped ? 1 : 0;
}

}  // namespace

void LzhufDecode()
{
    DecodeTarget = CodecReadSize();
    if (DecodeTarget == 0)
        return;
    const std::uint32_t size = DecodeTarget;
    ResetHuffmanTree();
    for (int i = 0; i < LOOKUP_BITS; ++i)
        nodeCount[LookupSpare(i) + 1] = 0xFFFF;
    std::memset(lookupCode, 0, sizeof lookupCode);
    // The window before the first byte: ring positions 4036-4095 as zeros,
    // then 0-4035, filled with spaces. The ring still holds at 4036-4095
    // what the last stream left there, but decoding never depends on it:
    // only a match of the first 60 bytes with a position value of 4036 or
    // more reaches such a byte before this stream has written it, and an
    // encoder never codes one (its trees hold no string that starts there),
    // so only damaged or foreign code can. It reads zeros, as in the first
    // stream of a process, and so decodes the same whatever ran before.
    std::memset(history, 0, RING_SIZE - RING_START);
    std::memset(history + (RING_SIZE - RING_START), ' ', RING_START);
    historyBase = RING_START;
    int w = RING_SIZE;

    Port port = LoadPort();
    std::uint32_t bits = inBits;
    int count = inCount;
    std::uint32_t produced = 0;
    std::int16_t deep[NODE_COUNT];
    while (produced < DecodeTarget) {
        if (w > HISTORY_SIZE - HISTORY_SLACK) [[unlikely]]
            SlideHistory(w);

        // Fast items while both windows allow (see DecodeFastItems). An
        // item that did not fit goes on the plain way at once; when only the
        // top-up reached the end of the input window, the loop comes round
        // and the rest of the window is decoded from a copy.
        if (port.inEnd - port.in >= 2 && port.out != port.outEnd) {
            if (DecodeFastItems(port, bits, count, w, produced) == 0)
                continue;
            if (w > HISTORY_SIZE - HISTORY_SLACK)
                SlideHistory(w);
            if (produced >= DecodeTarget)
                break;
        }

        // ONE ITEM the plain way, every byte through ReadByte and WriteByte.
        // The first levels from the lookup. The refill before the first bit
        // leaves at least nine bits in hand, so the next LOOKUP_BITS bits are
        // there to look at. Taken one by one, the bits used would have read
        // one byte on the way exactly when fewer than eight are left after
        // them (one is enough: it brings the count to eight or more), and
        // nothing else happens in between, so that byte is read here.
        FillCodeBits(port, bits, count);
        const int b = static_cast<int>(bits >> (32 - LOOKUP_BITS));
        if (lookupCode[b] == 0) [[unlikely]]
            FillLookup(b);
        const int entry = lookupCode[b];
        const int used = entry & 0xF;
        int x = entry >> 4;
        bits <<= used;
        count -= used;
        if (count < 8) {
            int next = ReadByte(port);
            if (next < 0)
                next = 0;
            bits |= static_cast<std::uint32_t>(next) << (24 - count);
            count += 8;
        }
        // Longer codes go on one code bit per level, keeping the path.
        int n = 0;
        while (x < LEAF_BASE) {
            const int node = x + GetCodeBit(port, bits, count);
            deep[n++] = static_cast<std::int16_t>(node);
            x = nodeChild[node];
        }
        const int symbol = x - LEAF_BASE;
        CountDecodedSymbol(symbol, deep, n, b);

        if (symbol < 256) {
            WriteByte(port, symbol);
            history[w++] = static_cast<std::uint8_t>(symbol);
            ++produced;
            continue;
        }

        int i = GetCodeByte(port, bits, count);
        const int u = positionTables.decodeValue[i];
        const int extra = positionTables.decodeLength[i] - 2;
        for (int e = extra; e > 0; --e)
            i = (i << 1) + GetCodeBit(port, bits, count);
        const int position = (u << 6) | (i & 0x3F);
        const int length = symbol - 255 + MATCH_THRESHOLD;
        // Damaged data may hold a match that runs past the size: its bytes up to
        // the size reach the output, the rest still enter the window.
        const std::uint32_t room = size - produced;
        const int emitted = static_cast<std::uint32_t>(length) < room ? length : static_cast<int>(room);
        const int from = w - position - 1;
        for (int k = 0; k < length; ++k) {
            const std::uint8_t c = history[from + k];
            if (k < emitted)
                WriteByte(port, c);
            history[w + k] = c;
        }
        w += length;
        produced += static_cast<std::uint32_t>(emitted);
    }
    // The window goes back into the ring, at the positions the plain decoder
    // would have written it to. Positions 4036-4095 that this stream has not
    // reached keep what the ring held (the encoder's choices for a short
    // input depend on them).
    const std::uint32_t reached = historyBase + static_cast<std::uint32_t>(w) - (RING_START + RING_SIZE);
    if (reached < static_cast<std::uint32_t>(MAX_MATCH))
        std::memcpy(history + reached, ring + RING_START + reached, MAX_MATCH - reached);
    const int start = w - RING_SIZE;
    const int at = static_cast<int>((historyBase + static_cast<std::uint32_t>(start)) & (RING_SIZE - 1));
    std::memcpy(ring + at, history + start, static_cast<std::size_t>(RING_SIZE - at));
    std::memcpy(ring, history + start + (RING_SIZE - at), static_cast<std::size_t>(at));
    inBits = bits;
    inCount = count;
    StorePort(port);
}

std::uint32_t LzhufDecodeMemory(const std::uint8_t* in, std::uint32_t inCount, std::uint8_t* out,
                                std::uint32_t outCapacity)
{
    PointAtMemory(in, inCount, out, outCapacity);
    LzhufDecode();
    return static_cast<std::uint32_t>(CodecOutNext - out) + MemoryDropped;
}

