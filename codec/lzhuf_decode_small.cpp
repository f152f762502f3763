// LZHUF codec: the small decoder, which the installer program runs in place
// of the tool's decoder (codec/lzhuf_decode.cpp). It decodes the same code
// streams to the same bytes, reads and writes at the same moments and
// leaves the ring and the bit buffer as that one does (the ring's last 60
// bytes only where an encoder may read them later), but walks the
// Huffman tree one code bit at a time below a small lookup of its top five
// levels (filled at run time) and writes the window into the ring
// directly: no history, no word-wise copies, no tables in the file but six
// bytes. In the 32-bit installer (-Os) that is about 1.5 KB of code where
// the tool's decoder and its tree procedures took about 5.9 KB; it decodes
// text at somewhat under half their speed, machine code at about two
// thirds, and random bytes at about the same (bench/codec_bench, small_*).
//
// It shares with the other parts of the codec only the ring, the bit buffer
// and the slots (codec/lzhuf_shared.h). Its Huffman tree is its own, with
// 32-bit entries (their loads and stores are shorter instructions on x86
// than 16-bit ones), built by its own short procedure. The code walk, the
// bit taking and the counting are procedures of their own, small enough to
// keep their state in the few registers of i686.
#include "codec/lzhuf_shared.h"

#include "base/in_register.h"
#include "base/leaves_out.h"

using namespace lzhuf;

// The procedures every decoded byte passes through (the main loop, the code
// walk, the bit taking and its top-up) start on a 16-byte boundary, which
// -Os leaves out: their first instructions then lie in as few fetch blocks
// as they can, and no change elsewhere in the program moves them across
// one. 52 bytes of padding in the 32-bit installer for about 4 percent
// less installation time (measured under Wine, the same program either
// way).
//
// A procedure compiled at -O2 in this -Os file (CountUp). GCC only: clang
// has no optimisation level of a single procedure, and builds with it
// (the fuzzers') compile the whole file one way.
#if defined(__clang__)
#define COMPILED_FOR_SPEED
#else
#define COMPILED_FOR_SPEED __attribute__((optimize("O2")))
#endif

namespace {

constexpr int TREE_LEAF = NODE_COUNT;  // treeChild of a leaf is 627 + symbol

// The tree, laid out as the shared one (codec/lzhuf_shared.h): node counts
// in non-decreasing order with the 0xFFFF sentinel at 627, a node's children
// at treeChild and the odd node after it, treeParent of node 627 + s the
// leaf of symbol s. treeParent[ROOT_NODE] stays 0: no swap ever moves the
// root, and 0 ends every walk up.
std::uint32_t treeCount[NODE_COUNT + 1];
std::int32_t treeChild[NODE_COUNT];
std::int32_t treeParent[NODE_COUNT + SYMBOL_COUNT];

// What ring positions 4036-4095 held before the stream: they read as 0
// until the stream writes them, and those it never reaches get it back.
// Only an encoder that runs later reads the ring after a stream: a build
// that never compresses (base/leaves_out.h) keeps none of it.
std::uint8_t ringEnd[BUILD_COMPRESSES ? MAX_MATCH : 1];

// The position code, read from its first byte i: the code is
// 3 + (number of these bounds at or below i) bits long, and the position
// value is then the code with its six low bits appended, less
// POSITION_BASE[length - 3] << 6 (see codec/lzhuf_shared.h for the code).
constexpr std::uint8_t POSITION_BOUND[5] = {0x20, 0x50, 0x90, 0xC0, 0xF0};
constexpr std::uint8_t POSITION_BASE[6] = {0, 1, 6, 24, 72, 192};

// The next input byte, 0 past the end of the input.
int TakeInputByte()
{
    if (CodecInNext != CodecInEnd)
        return *CodecInNext++;
    const int b = CodecReadByte();
    return b < 0 ? 0 : b;
}

// Tops the bit buffer up, one byte at a time, while it holds no more than
// limit bits. Takes and gives the buffer as one word (bits low, count
// high), which comes back in registers.
[[gnu::noinline, gnu::aligned(16)]] std::uint64_t TopUp(std::uint32_t bits, int count, int limit)
{
    do {
        bits |= static_cast<std::uint32_t>(TakeInputByte()) << (24 - count);
        count += 8;
    } while (count <= limit);
    return (static_cast<std::uint64_t>(count) << 32) | bits;
}

// The next n code bits, the buffer topped up first while it holds no more
// than limit bits. The plain decoder tops up while eight or fewer bits are
// left before each bit it takes, and before a whole byte: one code bit is
// TakeBits(1, 8), the byte TakeBits(8, 8). Its top-ups within one item
// cannot be told apart from earlier ones in the same item (the item writes
// nothing before its last bit), so n single bits can be taken at once, as
// TakeBits(n, n + 7): that tops up to the same count.
[[gnu::noinline, gnu::aligned(16)]] unsigned TakeBits(int n, int limit)
{
    if (inCount <= limit) {
        const std::uint64_t word = TopUp(inBits, inCount, limit);
        inBits = static_cast<std::uint32_t>(word);
        inCount = static_cast<int>(word >> 32);
    }
    const unsigned v = inBits >> (32 - n);
    inBits <<= n;
    inCount -= n;
    return v;
}

// The top levels of the code walk, looked up: entry b, for the next
// LOOK_BITS code bits b, holds where the walk from the root along them
// stands once it has reached a leaf or used all LOOK_BITS bits (the
// treeChild value reached, with the bits used << 16), or 0 while it is not
// filled; it is filled when first wanted, and the walk goes on from there
// one bit at a time. The walk always holds nine bits or more at its start
// (see WalkCode), so the lookup needs no reading of its own. Five bits pay
// best: with more, the entries are emptied too often to be used again.
//
// A swap empties the entries whose walk reads the treeChild of either node
// (DropEntries). lookNodeGen[p] == lookGen marks node p as one that a
// filled entry may have read; a node not marked is read by none and needs
// no look at its depth. A tree built anew empties every entry and, by
// moving lookGen on, every mark.
constexpr int LOOK_BITS = 5;
std::uint32_t lookEntry[1 << LOOK_BITS];
std::uint32_t lookGen;
std::uint32_t lookNodeGen[NODE_COUNT];

// Empties the entries whose walk reads treeChild[p]: those that start with
// the code of node p, when p is at most LOOK_BITS levels deep (the root's
// children are one level deep). A node's code ends in the low bit of its
// place, as the two children of a node stand at an even place and the one
// after it. No filled entry reads p afterwards (or, when p is deeper, at
// all), so its mark goes.
[[gnu::noinline]] void DropEntries(int p)
{
    if (lookNodeGen[p] != lookGen)
        return;
    lookNodeGen[p] = lookGen - 1;
    std::uint32_t code = 0;
    int depth = 0;
    for (; p != ROOT_NODE; p = treeParent[p]) {
        code |= static_cast<std::uint32_t>(p & 1) << depth;
        if (++depth > LOOK_BITS)
            return;
    }
    const int shift = LOOK_BITS - depth;
    for (std::uint32_t b = code << shift; b < (code + 1) << shift; ++b)
        lookEntry[b] = 0;
}

// Walks the code of the next symbol down from the root, with the bit buffer
// in locals. Returns the leaf's treeChild. The plain walk tops the buffer up
// before each bit while it holds eight bits or fewer, so it starts with nine
// or more, enough for the lookup, and ends with eight or more: the bits the
// lookup takes unchecked are made good by one top-up at the end, to the
// same count.
[[gnu::noinline, gnu::aligned(16)]] int WalkCode()
{
    std::uint32_t bits = inBits;
    int count = inCount;
    int limit = 8;
    if (count <= limit) {
        const std::uint64_t word = TopUp(bits, count, limit);
        bits = static_cast<std::uint32_t>(word);
        count = static_cast<int>(word >> 32);
    }
    const std::uint32_t b = bits >> (32 - LOOK_BITS);
    if (lookEntry[b] == 0) {
        int x = treeChild[ROOT_NODE];
        std::uint32_t used = 0;
        do {
            const int p = x + static_cast<int>((b >> (LOOK_BITS - 1 - used)) & 1);
            lookNodeGen[p] = lookGen;
            x = treeChild[p];
            ++used;
        } while (x < TREE_LEAF && used < LOOK_BITS);
        lookEntry[b] = static_cast<std::uint32_t>(x) | used << 16;
    }
    int x = static_cast<int>(lookEntry[b] & 0xFFFF);
    const int used = static_cast<int>(lookEntry[b] >> 16);
    bits <<= used;
    count -= used;
    while (x < TREE_LEAF) {
        if (count <= limit) {
            const std::uint64_t word = TopUp(bits, count, limit);
            bits = static_cast<std::uint32_t>(word);
            count = static_cast<int>(word >> 32);
        }
        x = treeChild[x + static_cast<int>(bits >> 31)];
        bits <<= 1;
        --count;
    }
    --limit;
    if (count <= limit) {
        const std::uint64_t word = TopUp(bits, count, limit);
        bits = static_cast<std::uint32_t>(word);
        count = static_cast<int>(word >> 32);
    }
    inBits = bits;
    inCount = count;
    return x;
}

// Hands one decoded byte to the output.
void PutByte(int c)
{
    if (CodecOutNext != CodecOutEnd)
        *CodecOutNext++ = static_cast<std::uint8_t>(c);
    else
        CodecWriteByte(c);
}

// Halves the leaf counts (rounding up), keeping the leaves in their order at
// the start, and builds the internal nodes anew, each new node placed after
// every node whose count does not exceed its own.
void RebuildTree()
{
    // Rare (once the root's count reaches its limit): the tables are reached
    // through registers, one relocation each rather than one for every use.
    std::uint32_t* const count = InRegister(treeCount);
    std::int32_t* const child = InRegister(treeChild);
    ++lookGen;
    for (std::uint32_t& entry : lookEntry)
        entry = 0;
    int j = 0;
    for (int i = 0; i < NODE_COUNT; ++i) {
        if (child[i] >= TREE_LEAF) {
            count[j] = (count[i] + 1) >> 1;
            child[j] = child[i];
            ++j;
        }
    }
    for (int i = 0; j < NODE_COUNT; i += 2, ++j) {
        const std::uint32_t f = count[i] + count[i + 1];
        int k = j;
        for (; f < count[k - 1]; --k) {
            count[k] = count[k - 1];
            child[k] = child[k - 1];
        }
        count[k] = f;
        child[k] = i;
    }
    for (int i = 0; i < NODE_COUNT; ++i) {
        const int k = child[i];
        treeParent[k] = i;
        if (k < TREE_LEAF)
            treeParent[k + 1] = i;
    }
}

// Counts every node from the leaf x up to the root: x gains one, and when
// that makes it exceed its right neighbour it changes places with the last
// node that still holds its old count, taking what hangs below along.
//
// The one procedure of the file compiled for speed rather than size: at
// -O2 the step that swaps nothing, most steps, is one straight run with a
// single taken branch back to an aligned loop head, where -Os jumps forward
// and back again. It costs 28 bytes and measured some 4-5 percent less time
// for the whole decoder (a text, code and random mix; the counting is about
// a third of it).
[[gnu::noinline]] COMPILED_FOR_SPEED void CountUp(int x)
{
    do {
        const std::uint32_t k = ++treeCount[x];
        if (k > treeCount[x + 1]) {
            int l = x + 1;
            while (k > treeCount[l + 1])
                ++l;
            DropEntries(x);
            DropEntries(l);
            treeCount[x] = treeCount[l];
            treeCount[l] = k;
            const int i = treeChild[x];
            const int m = treeChild[l];
            treeChild[l] = i;
            treeChild[x] = m;
            treeParent[i] = l;
            if (i < TREE_LEAF)
                treeParent[i + 1] = l;
            treeParent[m] = x;
            if (m < TREE_LEAF)
                treeParent[m + 1] = x;
            x = l;
        }
        x = treeParent[x];
    } while (x != 0);
}

}  // namespace

[[gnu::aligned(16)]] void LzhufDecodeSmall()
{
    DecodeTarget = CodecReadSize();
    if (DecodeTarget == 0)
        return;
    const std::uint32_t size = DecodeTarget;

    // The fresh tree is the rebuild of 314 leaves counted once each.
    for (int i = 0; i < NODE_COUNT; ++i) {
        treeCount[i] = 1;
        treeChild[i] = i < SYMBOL_COUNT ? TREE_LEAF + i : 0;
    }
    treeCount[NODE_COUNT] = 0xFFFF;
    RebuildTree();

    // The window before the first byte: spaces at 0-4035, zeros at
    // 4036-4095 (see LzhufDecode in codec/lzhuf.h).
    for (int i = 0; i < RING_SIZE; ++i) {
        std::uint8_t fill = ' ';
        if (i >= RING_START) {
            if (BUILD_COMPRESSES)
                ringEnd[i - RING_START] = ring[i];
            fill = 0;
        }
        ring[i] = fill;
    }

    // r counts on past 4095 (ring positions are r mod 4096), so that at the
    // end r - 4036 says how many bytes entered the ring.
    std::uint32_t r = RING_START;
    std::uint32_t produced = 0;
    while (produced < DecodeTarget) {
        const int x = WalkCode();
        if (treeCount[ROOT_NODE] == COUNT_LIMIT)
            RebuildTree();
        CountUp(treeParent[x]);

        // A literal enters the ring and is copied from where it stands: one
        // byte at distance 0. A match copies length bytes from distance
        // position value + 1.
        int symbol = x - TREE_LEAF;
        std::uint32_t distance = 0;
        int length = 1;
        if (symbol < 256) {
            ring[r % RING_SIZE] = static_cast<std::uint8_t>(symbol);
        } else {
            unsigned v = TakeBits(8, 8);
            int bound = 0;
            while (bound < 5 && v >= POSITION_BOUND[bound])
                ++bound;
            const int more = bound + 1;
            v = (v << more) | TakeBits(more, more + 7);
            distance = v - (static_cast<unsigned>(POSITION_BASE[bound]) << 6) + 1;
            length = symbol - (256 - MATCH_THRESHOLD - 1);
        }
        // Damaged data may hold a match that runs past the size: its bytes
        // up to the size reach the output, the rest still enter the window.
        do {
            const std::uint8_t c = ring[(r - distance) % RING_SIZE];
            ring[r % RING_SIZE] = c;
            ++r;
            if (produced < size) {
                ++produced;
                PutByte(c);
            }
        } while (--length != 0);
    }
    // Ring positions 4036-4095 that the stream has not reached keep what the
    // ring held (the encoder's choices for a short input depend on them).
    if (BUILD_COMPRESSES) {
        for (std::uint32_t i = r - RING_START; i < static_cast<std::uint32_t>(MAX_MATCH); ++i)
            ring[RING_START + i] = ringEnd[i];
    }
}

std::uint32_t LzhufDecodeSmallMemory(const std::uint8_t* in, std::uint32_t inCount, std::uint8_t* out,
                                     std::uint32_t outCapacity)
{
    PointAtMemory(in, inCount, out, outCapacity);
    LzhufDecodeSmall();
    return static_cast<std::uint32_t>(CodecOutNext - out) + MemoryDropped;
}
