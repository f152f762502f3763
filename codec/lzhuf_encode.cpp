// LZHUF codec: the encoder.
//
// ENCODER. The input runs through a 4096-byte ring; the 60 bytes from the
// current position r on are the look-ahead. Every window position is kept in
// one of 256 binary search trees (one per first byte), ordered by the 60-byte
// string that starts there. Inserting r walks down its tree; every node
// passed is compared with the look-ahead, and the longest agreement seen on
// the way (the nearest one among equally long ones) is the match. A node that
// agrees in all 60 bytes is replaced by r, so the older string is never found
// again. Each step codes either a literal or a (length, position) pair and
// then slides the window by as many bytes, deleting the position that leaves
// the window and inserting each new one.
//
// The Huffman tree, the ring and the bit buffers are shared with the
// decoder (codec/lzhuf_shared.h); the match trees and the finder are the
// encoder's own.
#include "codec/lzhuf_shared.h"

#include <bit>
#include <cstddef>
#include <cstring>

using namespace lzhuf;

namespace {

// Roots of the 256 match trees: matchTree[TREE_ROOTS + b].link[RIGHT].
constexpr int TREE_ROOTS = RING_SIZE + 1;

// Match trees. A node is its two child positions, 16 bits
// each, NO_NODE for an empty link; entries TREE_ROOTS + b are the roots (only
// their right link is used). treeParent[NO_NODE] takes the writes made
// through empty links.
//
// A walk down a tree is a chain of dependent loads, so what matters is where
// those loads are served from. Four bytes a node make the trees 17 KB, and
// with the 8 KB of parents and the 4 KB ring everything a step touches stays
// in the first-level data cache. A step reads the child indices of its node
// and, side by side, the string's bytes 1-8 from the ring at the node's
// position. (Links of 64 bits that also carried bytes 1-6 of the string they
// lead to spared that second load, but made the trees 70 KB, so that steps
// waited on the second-level cache: the encoder took 10-14% longer.)
// A node's links are indexed by side, so that a side that data decide
// picks a link by address rather than by a branch.
constexpr int LEFT = 0;   // the strings that come before the node's
constexpr int RIGHT = 1;  // the strings that come after it, or equal it
struct MatchNode {
    std::uint16_t link[2];
};
static_assert(sizeof(MatchNode) == 4);
MatchNode matchTree[TREE_ROOTS + 256];
std::int16_t treeParent[RING_SIZE + 1];

// The nodes of each tree in string order, as a list linked both ways: a
// node's neighbours are the strings just before and just after its own. The
// root heads its tree's list (its `after` is the first node); NO_NODE ends
// it and takes the writes made past the end. A node with two children is
// replaced, when it leaves, by the node just before it, the rightmost of
// its left subtree: the list names it at once, where a walk down the right
// links would take a chain of loads and end at an unforeseeable depth.
struct TreeOrder {
    std::uint16_t before;
    std::uint16_t after;
};
TreeOrder treeOrder[TREE_ROOTS + 256];

// ---------------------------------------------------------------------------
// Match tree
// ---------------------------------------------------------------------------
void InitMatchTree()
{
    for (int i = TREE_ROOTS; i < TREE_ROOTS + 256; ++i) {
        matchTree[i].link[RIGHT] = NO_NODE;
        treeOrder[i].after = NO_NODE;
    }
    for (int i = 0; i < RING_SIZE; ++i)
        treeParent[i] = NO_NODE;
    matchTree[NO_NODE].link[LEFT] = matchTree[NO_NODE].link[RIGHT] = NO_NODE;
}


// Comparing two big-endian words as numbers compares their bytes in string
// order: the first differing byte decides, as it does byte by byte.
inline std::uint64_t Word(const std::uint8_t* p)
{
    return __builtin_bswap64(Load64(p));
}

// a when c holds, else b, by a conditional move: for conditions as good as
// random, where a branch would be mispredicted half the time. (GCC turns
// such choices back into branches when several of them meet, even when told
// that they are unpredictable, so on x86 the move is written out.)
[[gnu::always_inline]] inline std::size_t Choose(bool c, std::size_t a, std::size_t b)
{
#if defined(__x86_64__) || defined(__i386__)
    const std::size_t taken = c;
    asm("test %[c], %[c]\n\tcmovnz %[a], %[b]" : [b] "+r"(b) : [c] "r"(taken), [a] "rm"(a) : "cc");
    return b;
#else
    return __builtin_expect_with_probability(c, 1, 0.5) ? a : b;
#endif
}

// The link through which the parent of p reaches it.
inline std::uint16_t& LinkTo(int parent, int p)
{
    return matchTree[parent].link[matchTree[parent].link[RIGHT] == p];
}

// A match as the finder reports it: (length << 12) | position value, with
// length 0 when no agreement is longer than 2 bytes.
constexpr int MatchLengthOf(std::uint32_t match)
{
    return static_cast<int>(match >> 12);
}
constexpr int MatchPositionOf(std::uint32_t match)
{
    return static_cast<int>(match & (RING_SIZE - 1));
}

// One insertion on its way down its tree: the string at r is compared with
// node after node and goes in where the walk leaves the tree.
//
// A step loads the node's two links and its string's bytes 1-8 side by side
// and keeps one link with a conditional move. The length of an agreement
// comes from the leading zero bits of the XOR, and the best match is kept as
// one number with a conditional move, so no step has a branch that data
// decide. Only when those eight bytes all agree (fewer than one step in
// thirty on text) does the compare go on over the ring (StepOnRing). The
// walk keeps only what its next step needs, so that walks side by side stay
// in registers; the side of the last node where r goes in is found again at
// the end. Indices are size_t so that they go into the load addresses as
// they stand.
struct Descent {
    std::uint64_t head;  // bytes 1-8 of the string at r, in string order
    std::size_t r;
    std::size_t node;  // the node last compared (or the root)
    std::size_t next;  // the node to compare next, NO_NODE once the walk has left the tree
    // The best match so far as one number, (length << 12) | (4095 - d),
    // with d the position value: a longer match, or an equally long nearer
    // one, is a larger number. It starts at length 2, so only agreements of
    // 3 bytes or more count. Length 60 means that r has taken the place of a
    // node that agreed in all 60 bytes.
    std::size_t best;
};

// How many of the first 60 bytes of the strings at a and b agree, given that
// the first `from` do, and whether a's comes after b's; the reads past a
// 60-byte string stay in the ring's padding and only ever decide a length
// that counts as 60.
struct Agreement {
    int length;
    bool above;
};

inline Agreement CompareOnFrom(int from, std::size_t a, std::size_t b)
{
    for (int i = from;; i += 8) {
        const std::uint64_t x = Word(ring + a + i);
        const std::uint64_t y = Word(ring + b + i);
        if (x != y) {
            const int length = i + (std::countl_zero(x ^ y) >> 3);
            return {length < MAX_MATCH ? length : MAX_MATCH, x > y};
        }
        if (i + 8 >= MAX_MATCH)
            return {MAX_MATCH, false};
    }
}

// 4095 - d for the match of r with node, d = ((r - node) mod 4096) - 1.
inline std::size_t Nearness(std::size_t node, std::size_t r)
{
    return (node - r) & (RING_SIZE - 1);
}

// Sixty bytes agree: r takes p's place and p leaves the tree, so the older
// string is never found again.
[[gnu::noinline]] void ReplaceMatchNode(int r, int p)
{
    const MatchNode node = matchTree[p];
    treeParent[r] = treeParent[p];
    matchTree[r] = node;
    treeParent[node.link[LEFT]] = static_cast<std::int16_t>(r);
    treeParent[node.link[RIGHT]] = static_cast<std::int16_t>(r);
    LinkTo(treeParent[p], p) = static_cast<std::uint16_t>(r);
    treeParent[p] = NO_NODE;
    const TreeOrder order = treeOrder[p];
    treeOrder[r] = order;
    treeOrder[order.before].after = static_cast<std::uint16_t>(r);
    treeOrder[order.after].before = static_cast<std::uint16_t>(r);
}

// The rest of a step whose first eight bytes after the first agree: the
// agreement's length, and the next node. When all 60 bytes agree, r
// replaces the node and the walk ends (next is NO_NODE).
struct RingStep {
    std::size_t next;
    std::size_t length;
};

[[gnu::noinline]] RingStep StepOnRing(std::size_t r, std::size_t node)
{
    const Agreement agreement = CompareOnFrom(9, r, node);
    if (agreement.length == MAX_MATCH) {
        ReplaceMatchNode(static_cast<int>(r), static_cast<int>(node));
        return {NO_NODE, MAX_MATCH};
    }
    return {matchTree[node].link[agreement.above],
            static_cast<std::size_t>(agreement.length)};
}

[[gnu::always_inline]] inline void BeginDescent(Descent& w, int r)
{
    w.head = Word(ring + r + 1);
    w.r = static_cast<std::size_t>(r);
    w.node = TREE_ROOTS + ring[r];
    w.next = matchTree[w.node].link[RIGHT];
    w.best = (MATCH_THRESHOLD << 12) | (RING_SIZE - 1);
    matchTree[r].link[LEFT] = matchTree[r].link[RIGHT] = NO_NODE;
}

[[gnu::always_inline]] inline void StepDescent(Descent& w)
{
    const std::size_t node = w.next;
    const std::size_t left = matchTree[node].link[LEFT];
    const std::size_t right = matchTree[node].link[RIGHT];
    const std::uint64_t other = Word(ring + 1 + node);
    w.node = node;
    std::size_t length;
    if (w.head != other) [[likely]] {
        length = 1 + static_cast<std::size_t>(std::countl_zero(w.head ^ other) >> 3);
        // Which way the walk goes is as good as random: a conditional move.
        w.next = __builtin_expect_with_probability(w.head > other, 1, 0.5) ? right : left;
    } else {
        const RingStep step = StepOnRing(w.r, node);
        w.next = step.next;
        length = step.length;
    }
    const std::size_t candidate = (length << 12) | Nearness(node, w.r);
    w.best = candidate > w.best ? candidate : w.best;
}

// Hangs r where the walk left the tree and gives the match it found: the
// longest agreement seen on the way down, the nearest of equally long ones.
[[gnu::always_inline]] inline std::uint32_t EndDescent(const Descent& w)
{
    const std::size_t length = w.best >> 12;
    if (length != MAX_MATCH) {
        // The walk came from the root's right link, or from the side of p
        // that the string at r lies on: told by bytes 1-8 again, unless
        // they agree.
        const std::size_t p = w.node;
        const std::uint64_t other = Word(ring + 1 + (p & (RING_SIZE - 1)));
        const bool root = p >= TREE_ROOTS;
        bool above = root | (w.head > other);
        if ((w.head == other) & !root) [[unlikely]]
            above = CompareOnFrom(9, w.r, p).above;
        matchTree[p].link[above] = static_cast<std::uint16_t>(w.r);
        treeParent[w.r] = static_cast<std::int16_t>(p);
        // A new leaf right of p comes just after p, one left of p just
        // before it (the root stands before every string of its tree).
        const std::uint16_t r = static_cast<std::uint16_t>(w.r);
        const TreeOrder near = treeOrder[p];
        const std::size_t before = Choose(above, p, near.before);
        const std::size_t after = Choose(above, near.after, p);
        treeOrder[r] = {static_cast<std::uint16_t>(before), static_cast<std::uint16_t>(after)};
        treeOrder[before].after = r;
        treeOrder[after].before = r;
    }
    const std::size_t position = (RING_SIZE - 1) - (w.best & (RING_SIZE - 1));
    // Whether anything was found is as good as random too: a mask.
    const std::size_t kept = length & -static_cast<std::size_t>(length > MATCH_THRESHOLD);
    return static_cast<std::uint32_t>((kept << 12) | position);
}

// Inserts the string at r into its tree; returns the match found on the way.
std::uint32_t InsertMatchNode(int r)
{
    Descent w;
    BeginDescent(w, r);
    while (w.next != NO_NODE)
        StepDescent(w);
    return EndDescent(w);
}

// Inserts the strings at a and b, which begin with different bytes and so go
// into different trees, walking both trees at once: each walk is a chain of
// dependent loads, and two chains side by side take little longer than one.
[[gnu::noinline]] void InsertTwoMatchNodes(int a, int b, std::uint32_t& matchA, std::uint32_t& matchB)
{
    Descent wa;
    Descent wb;
    BeginDescent(wa, a);
    BeginDescent(wb, b);
    while ((wa.next != NO_NODE) & (wb.next != NO_NODE)) {
        StepDescent(wa);
        StepDescent(wb);
    }
    while (wa.next != NO_NODE)
        StepDescent(wa);
    while (wb.next != NO_NODE)
        StepDescent(wb);
    matchA = EndDescent(wa);
    matchB = EndDescent(wb);
}

// Takes the oldest string out of its tree. Which case a node is in (a leaf,
// one child, two children; the node just before it its left child or deeper)
// is as good as random: a branch on it would be mispredicted in about one
// deletion in three, each time flushing the work behind it. So every case
// runs the same stores: a node q takes p's place (the one child, or the node
// just before p when it has two, or NO_NODE), and each store that a case
// does not need goes where it changes nothing: into p itself, which is
// leaving, into NO_NODE's slots, or a value back where it was. A parent
// written for q early is overwritten at the end. NO_NODE's links stay
// NO_NODE for this.
[[gnu::always_inline]] inline void DeleteMatchNode(int p)
{
    const std::size_t parent = static_cast<std::uint16_t>(treeParent[p]);
    if (parent == NO_NODE)
        return;
    const TreeOrder order = treeOrder[p];
    treeOrder[order.before].after = order.after;
    treeOrder[order.after].before = order.before;
    const std::size_t left = matchTree[p].link[LEFT];
    const std::size_t right = matchTree[p].link[RIGHT];
    const bool both = (left != NO_NODE) & (right != NO_NODE);
    const std::size_t q = Choose(both, order.before, Choose(left == NO_NODE, right, left));
    const std::size_t qParent = static_cast<std::uint16_t>(treeParent[q]);
    const std::size_t qLeft = matchTree[q].link[LEFT];
    const std::size_t qRight = matchTree[q].link[RIGHT];
    const bool deep = both & (q != left);
    matchTree[Choose(deep, qParent, p)].link[RIGHT] = static_cast<std::uint16_t>(qLeft);
    treeParent[qLeft] = static_cast<std::int16_t>(Choose(deep, qParent, q));
    matchTree[q].link[LEFT] = static_cast<std::uint16_t>(Choose(deep, left, qLeft));
    treeParent[left] = static_cast<std::int16_t>(q);
    matchTree[q].link[RIGHT] = static_cast<std::uint16_t>(Choose(both, right, qRight));
    treeParent[right] = static_cast<std::int16_t>(q);
    treeParent[q] = static_cast<std::int16_t>(parent);
    LinkTo(static_cast<int>(parent), p) = static_cast<std::uint16_t>(q);
    treeParent[p] = NO_NODE;
}

// ---------------------------------------------------------------------------
// Match finder
//
// Which positions go into and out of the trees does not depend on what the
// coder makes of the matches: every input byte deletes the oldest position,
// takes its place in the ring and completes the string that goes in next.
// So the finder may take input bytes before the coder gets to them and keep
// the match of every insertion until the coder asks for it. It takes only
// bytes that are already in the input window, and only as many as the coder
// will have taken before its next code byte could meet the end of the output
// window: taking a byte from the window is then seen by nobody before the
// coder takes it too, and every slot call finds the windows where the plain
// step-by-step encoder would have left them.
//
// Taking bytes in batches lets the finder put two strings into their trees at
// once, whenever that gives the trees the plain order gives them: two
// consecutive strings that begin with different bytes go into different
// trees. The second position leaving must leave after the first string goes
// in when it is in that string's tree, and may leave before otherwise; it
// leaves its tree before the second string goes in, as the plain order has
// it, either way, since it is never in both trees. Its new byte may go into
// the ring before it leaves: a node's own first byte is never read while it
// is in its tree (its tree tells it), and no string in a tree reaches it.
// ---------------------------------------------------------------------------

constexpr int FOUND_SIZE = 128;
// The most bytes the finder takes ahead of the coder.
constexpr int MAX_AHEAD = 96;
static_assert(MAX_AHEAD < FOUND_SIZE);
// The code bits of an item: a symbol code has at most 21 bits, a position 14.
// A literal takes one input byte and a match at least three, so items that
// take k input bytes write at most 21 k bits, and the item that takes the
// last of them at most 35.
constexpr int MAX_SYMBOL_BITS = 21;
constexpr int MAX_POSITION_BITS = 14;

// How many input bytes the finder may take ahead of the coder: the coder's
// items until it has taken them all must fit into the room left in the
// output window, together with the bits pending.
inline std::ptrdiff_t AheadRoom(const Port& port)
{
    const std::ptrdiff_t bits = 8 * (port.outEnd - port.out) - outCount - MAX_POSITION_BITS;
    return bits > 0 ? bits / MAX_SYMBOL_BITS : 0;
}

// Matches of the insertions the coder has not reached yet, by position.
std::uint32_t found[FOUND_SIZE];

struct Finder {
    int s;  // the oldest position, the next to leave
    int r;  // the newest string in the trees
};
Finder finder;

inline void EnterByte(int s, int b)
{
    ring[s] = static_cast<std::uint8_t>(b);
    if (s < MAX_MATCH - 1)
        ring[RING_SIZE + s] = static_cast<std::uint8_t>(b);
}

// One input byte: the oldest position leaves, b takes its place, and the
// string at r + 1 goes in.
[[gnu::always_inline]] inline void FeedByte(Finder& f, int b)
{
    DeleteMatchNode(f.s);
    EnterByte(f.s, b);
    f.s = (f.s + 1) & (RING_SIZE - 1);
    f.r = (f.r + 1) & (RING_SIZE - 1);
    found[f.r % FOUND_SIZE] = InsertMatchNode(f.r);
}

// n input bytes, two at a time where the trees allow.
[[gnu::noinline]] void FeedBytes(const std::uint8_t* bytes, int n)
{
    Finder f = finder;
    int i = 0;
    while (i < n) {
        const int a = (f.r + 1) & (RING_SIZE - 1);
        const int b = (f.r + 2) & (RING_SIZE - 1);
        const int next = (f.s + 1) & (RING_SIZE - 1);
        if (i + 1 < n && ring[a] != ring[b]) {
            DeleteMatchNode(f.s);
            EnterByte(f.s, bytes[i]);
            const bool later = treeParent[next] != NO_NODE && ring[next] == ring[a];
            if (!later) [[likely]]
                DeleteMatchNode(next);
            EnterByte(next, bytes[i + 1]);
            std::uint32_t& matchA = found[a % FOUND_SIZE];
            std::uint32_t& matchB = found[b % FOUND_SIZE];
            InsertTwoMatchNodes(a, b, matchA, matchB);
            if (later) [[unlikely]]
                DeleteMatchNode(next);
            f.s = (next + 1) & (RING_SIZE - 1);
            f.r = b;
            i += 2;
        } else {
            FeedByte(f, bytes[i]);
            ++i;
        }
    }
    finder = f;
}

// ---------------------------------------------------------------------------
// Encoder output
// ---------------------------------------------------------------------------

// Appends n code bits (at most 56 - outCount), held left-aligned in code,
// and sends every completed byte at once.
[[gnu::always_inline]] inline void PutCodeBits(Port& port, int n, std::uint64_t code)
{
    outBits |= code >> outCount;
    outCount += n;
    while (outCount >= 8) {
        WriteByte(port, static_cast<int>(outBits >> 56));
        outBits <<= 8;
        outCount -= 8;
    }
}

// The code of a symbol is its path from the root down to its leaf, 1 for the
// second child of a pair. A tree whose counts keep the sibling property and
// whose root stays at or below 0x8000 is at most 21 levels deep (a deeper one
// would need Fibonacci-sized counts), so the whole path fits one 32-bit word;
// codes longer than 16 bits come out whole.
//
// An item goes out as one run of bits, the symbol's code and for a match the
// position's, and so writes its bytes in one go. The code is read off the
// path while the path is counted, which no slot call can tell, as none sees
// the tree: counting a node changes neither the parent links above it nor
// their parities unless the node changes places, and then only below it and
// below the node it changes places with, which is no ancestor of it (every
// ancestor outweighs the nodes it may change places with). So after a swap
// the code goes on up the same links, and the counting from the new place.
[[gnu::always_inline]] inline void EncodeItem(Port& port, int s, bool match, int v)
{
    std::uint32_t code = 0;
    int n = 0;
    int x = nodeParent[LEAF_BASE + s];
    // Where the counting goes on once the code is out, 0 for nowhere.
    int countOn = 0;
    const bool rebuild = nodeCount[ROOT_NODE] == COUNT_LIMIT;
    if (rebuild) [[unlikely]] {
        // The tree is rebuilt before the counting, after the code is read.
        for (; x != ROOT_NODE; x = nodeParent[x], ++n)
            code = (code >> 1) | (static_cast<std::uint32_t>(x & 1) << 31);
    } else {
        for (;;) {
            code = (code >> 1) | (static_cast<std::uint32_t>(x & 1) << 31);
            ++n;
            const int at = CountNode<false>(x);
            const int up = nodeParent[x];
            if (at != x) [[unlikely]] {
                for (int y = up; y != ROOT_NODE; y = nodeParent[y], ++n)
                    code = (code >> 1) | (static_cast<std::uint32_t>(y & 1) << 31);
                countOn = nodeParent[at];
                break;
            }
            x = up;
            if (x == ROOT_NODE) {
                ++nodeCount[ROOT_NODE];  // the root never changes places
                break;
            }
        }
    }
    // The position: its upper 6 bits by the fixed code, then its lower 6.
    const int u = v >> 6;
    const int upper = positionTables.encodeLength[u];
    const std::uint64_t position = (static_cast<std::uint64_t>(positionTables.encodeCode[u]) << 56) |
                                   (static_cast<std::uint64_t>(v & 0x3F) << (58 - upper));
    std::uint64_t bits = static_cast<std::uint64_t>(code) << 32;
    if (match) {
        bits |= position >> n;
        n += upper + 6;
    }
    PutCodeBits(port, n, bits);
    if (rebuild) [[unlikely]] {
        RebuildHuffmanTree();
        CountUpFrom<false>(nodeParent[LEAF_BASE + s]);
    } else if (countOn != 0) [[unlikely]] {
        CountUpFrom<false>(countOn);
    }
}

}  // namespace

void LzhufEncode()
{
    const std::uint32_t size = CodecWriteSize();
    if (size == 0)
        return;
    ResetHuffmanTree();
    InitMatchTree();
    Port port = LoadPort();

    // The coder stands at r, with len bytes of look-ahead; the finder has
    // taken `ahead` input bytes more than the coder (see FeedBytes).
    int r = RING_START;
    std::memset(ring, ' ', RING_START);
    int len = 0;
    while (len < MAX_MATCH) {
        const int b = ReadByte(port);
        if (b < 0)
            break;
        ring[RING_START + len] = static_cast<std::uint8_t>(b);
        ++len;
    }
    // The strings that begin in the space-filled area just before r go in
    // nearest first; only the last insertion's match is used.
    for (int i = 1; i <= MAX_MATCH; ++i)
        InsertMatchNode(r - i);
    const std::uint32_t first = InsertMatchNode(r);
    found[r % FOUND_SIZE] = first;
    finder = Finder{0, r};
    int ahead = 0;

    do {
        const std::uint32_t match = found[r % FOUND_SIZE];
        int length = MatchLengthOf(match);
        if (length > len)
            length = len;
        const bool isMatch = length > MATCH_THRESHOLD;
        const int symbol = isMatch ? 255 - MATCH_THRESHOLD + length : ring[r];
        length = isMatch ? length : 1;
        EncodeItem(port, symbol, isMatch, MatchPositionOf(match));
        int i = 0;
        if (ahead >= length) [[likely]] {
            // The finder has taken all of the item's bytes already: the
            // coder passes them at once instead of one by one.
            port.in += length;
            ahead -= length;
            r = (r + length) & (RING_SIZE - 1);
            i = length;
        }
        while (i < length) {
            if (ahead == 0) {
                // Every byte the windows hold may go to the finder at once,
                // as long as no code byte can meet the end of the output
                // window before the coder has taken them all.
                std::ptrdiff_t n = port.inEnd - port.in;
                const std::ptrdiff_t room = AheadRoom(port);
                n = n < room ? n : room;
                n = n < MAX_AHEAD ? n : MAX_AHEAD;
                if (n == 0) {
                    const int b = ReadByte(port);
                    if (b < 0)
                        break;
                    FeedByte(finder, b);
                    r = (r + 1) & (RING_SIZE - 1);
                    ++i;
                    continue;
                }
                FeedBytes(port.in, static_cast<int>(n));
                ahead = static_cast<int>(n);
            }
            ++port.in;
            --ahead;
            r = (r + 1) & (RING_SIZE - 1);
            ++i;
        }
        // The input has ended: slide on over the look-ahead still held,
        // keeping every match, since the items are now cut to the bytes
        // left.
        while (i < length) {
            ++i;
            DeleteMatchNode(finder.s);
            finder.s = (finder.s + 1) & (RING_SIZE - 1);
            r = (r + 1) & (RING_SIZE - 1);
            finder.r = r;
            if (--len != 0)
                found[r % FOUND_SIZE] = InsertMatchNode(r);
        }
    } while (len > 0);

    if (outCount > 0)
        WriteByte(port, static_cast<int>(outBits >> 56));
    outBits = 0;
    outCount = 0;
    StorePort(port);
}

std::uint32_t LzhufEncodeMemory(const std::uint8_t* in, std::uint32_t inCount, std::uint8_t* out,
                                std::uint32_t outCapacity)
{
    PointAtMemory(in, inCount, out, outCapacity);
    MemoryDeclaredSize = inCount;
    LzhufEncode();
    return static_cast<std::uint32_t>(CodecOutNext - out) + MemoryDropped;
}
