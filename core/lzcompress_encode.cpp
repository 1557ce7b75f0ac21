// Deflate encoder of LZCOMPRESS: the match finder and the block coder.
#include "core/lzcompress.h"

#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <utility>

namespace {

const unsigned EVENTS_PER_BLOCK = 1024;
const unsigned HASH_BITS = 15;

// Symbol lookups for lengths 3..258 and distances 1..32768.
struct SymbolTables {
    unsigned char lengthSymbol[259];  // k, the symbol being 257 + k
    unsigned char distSymbol[32769];
    SymbolTables() {
        // Each value takes the last symbol whose base is not above it;
        // lengths below 3, which have none, take the last one.
        memset(lengthSymbol, 28, 3);
        for (unsigned k = 0; k < 29; k++)
            for (unsigned e = LENGTH_LENGTH[k]; e < 259; e++) lengthSymbol[e] = (unsigned char)k;
        memset(distSymbol, 0, sizeof distSymbol);
        for (unsigned u = 1; u < 30; u++)
            for (unsigned d = DIST_DIST[u]; d < (u < 29 ? DIST_DIST[u + 1] : 32769u); d++) distSymbol[d] = (unsigned char)u;
    }
};

const SymbolTables& Symbols() {
    static const SymbolTables tables;
    return tables;
}

// Adds an n-bit value at bit position p of the zero-filled output.
inline void PutBits(unsigned char* out, unsigned p, unsigned value) {
    unsigned char* b = out + p / 8;
    uint32_t w;
    memcpy(&w, b, 4);
    w |= value << (p % 8);
    memcpy(b, &w, 4);
}

// Canonical codes from code lengths, stored bit-reversed for sending.
void CanonicalCodes(const unsigned int* lengths, unsigned int* codes, unsigned n) {
    unsigned count[16] = {0};
    for (unsigned s = 0; s < n; s++) count[lengths[s]]++;
    count[0] = 0;
    unsigned next[16];
    LZ_FirstCodes(count, next);
    for (unsigned s = 0; s < n; s++) {
        unsigned l = lengths[s];
        codes[s] = l ? LZ_Reverse(next[l]++, l) : 0;
    }
}

// Whether the three bytes at p were in the set; they are in it afterwards.
inline bool PresenceTestAndSet(unsigned char* set, const unsigned char* p) {
    unsigned char& byte = set[p[0] * 8192u + p[2] * 32u + p[1] / 8u];
    const unsigned bit = 1u << (p[1] % 8);
    const bool seen = (byte & bit) != 0;
    byte = (unsigned char)(byte | bit);
    return seen;
}
inline void PresenceSet(unsigned char* set, const unsigned char* p) {
    unsigned byte = p[0] * 8192u + p[2] * 32u + p[1] / 8u;
    set[byte] |= (unsigned char)(1u << (p[1] % 8));
}
// Whether the three bytes at a and b are equal, from one 32-bit read of each
// (the byte after them exists where the match finder compares).
inline bool SameThreeBytes(const unsigned char* a, const unsigned char* b) {
    uint32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    return ((x ^ y) & 0xFFFFFFu) == 0;
}

// Hash of the three bytes at p, read as one 32-bit word (the byte after
// them exists wherever the match finder hashes). Any hash serves: a chain
// holds every earlier position of the same three bytes, nearest first, and
// the scan checks the bytes of each candidate.
inline unsigned Hash3(const unsigned char* p) {
    uint32_t w;
    memcpy(&w, p, 4);
    return ((w & 0xFFFFFFu) * 2654435761u) >> (32 - HASH_BITS);
}

// Output room for any stream of the match finder: at most 16 bits per input
// byte, a dynamic header of under 600 bytes per block, and the spare bytes of
// the 32-bit bit writer.
size_t OutputBound(unsigned size) { return (size_t)size * 4 + ((size_t)size / EVENTS_PER_BLOCK + 2) * 600 + 16; }

}  // namespace

unsigned int LZCOMPRESS::CodeLength(unsigned int length) {
    if (length > 258) length = 258;
    return 257 + Symbols().lengthSymbol[length];
}

unsigned int LZCOMPRESS::CodeDistance(unsigned int distance) {
    if (distance > 32768) distance = 32768;
    return Symbols().distSymbol[distance];
}

void LZCOMPRESS::ALPHABETLITTERAL_encode() { CanonicalCodes(litLength, litCode, 290); }
void LZCOMPRESS::ALPHABETDISTANCE_encode() { CanonicalCodes(distLength, distCode, 32); }
void LZCOMPRESS::ALPHABETCODELENGTHS_encode() { CanonicalCodes(clLength, clCode, 32); }

namespace {

// The fixed code's lengths and bit-reversed codes, made once.
struct FixedCodes {
    unsigned litLength[290], litCode[290], distLength[32], distCode[32];
    FixedCodes() {
        for (unsigned s = 0; s < 290; s++) litLength[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : s < 288 ? 8 : 0;
        for (unsigned s = 0; s < 32; s++) distLength[s] = s < 30 ? 5 : 0;
        CanonicalCodes(litLength, litCode, 290);
        CanonicalCodes(distLength, distCode, 32);
    }
};

const FixedCodes& Fixed() {
    static const FixedCodes codes;
    return codes;
}

}  // namespace

void LZCOMPRESS::ALPHABETLITTERAL_encode_fixed() {
    memcpy(litLength, Fixed().litLength, sizeof litLength);
    memcpy(litCode, Fixed().litCode, sizeof litCode);
}

void LZCOMPRESS::ALPHABETDISTANCE_encode_fixed() {
    memcpy(distLength, Fixed().distLength, sizeof distLength);
    memcpy(distCode, Fixed().distCode, sizeof distCode);
}

// Tries distributions of the remaining symbols over the depths, most
// frequent first: exhaustively down to depth 6, then half the free slots per
// depth. Keeps the first cheapest distribution in bestCounts.
void LZCOMPRESS::recursCodelengths2(int symbols, int depth, int slots, repetition* records) {
    (void)records;  // costs come from the prefix sums of the sorted frequencies
    searchDepths(symbols, depth, slots, 0, 0);
}

// Cost of the greedy part of the search, from depth 7 on, for `symbols`
// remaining records starting at `index` with `slots` free slots; 0xFFFFFFFF
// when it passes the depth limit. With `fill` it also writes its depth
// counts.
unsigned LZCOMPRESS::greedyTail(int symbols, int slots, unsigned index, bool fill) {
    unsigned cost = 0;
    for (int depth = 7;; depth++) {
        if ((unsigned)depth > depthLimit) return 0xFFFFFFFFu;
        if (slots >= symbols) {
            if (fill) counts[depth] = (unsigned)symbols, tailDepth = depth;
            return cost + (unsigned)depth * (prefixFreq[index + (unsigned)symbols] - prefixFreq[index]);
        }
        int half = slots / 2;
        cost += (unsigned)depth * (prefixFreq[index + (unsigned)half] - prefixFreq[index]);
        if (fill) counts[depth] = (unsigned)half;
        index += (unsigned)half;
        symbols -= half;
        slots = 2 * (slots - half);
    }
}

// The search from `index`, the first sorted record still without a depth,
// with `cost` the cost of the records before it. A branch whose least
// possible cost (every remaining symbol at this depth, those beyond the free
// slots one deeper) is not below the best found so far cannot give a new
// best, so it is left out: the result is that of the full search.
void LZCOMPRESS::searchDepths(int symbols, int depth, int slots, unsigned index, unsigned cost) {
    if (depth == 6) {  // the last exhaustive depth, whose lines make a bound of little use
        searchLastSplit(symbols, slots, index, cost);
        return;
    }
    if ((unsigned)depth > depthLimit) return;
    const unsigned end = index + (unsigned)symbols;
    const unsigned rest = prefixFreq[end] - prefixFreq[index];
    if (slots >= symbols) {
        keepAllAt(depth, symbols, cost + (unsigned)depth * rest);
        return;
    }
    // At most slots * 2^k of the remaining symbols fit at depths up to
    // depth + k, so, the most frequent taking the shallowest places, the
    // symbols past each such count are at least one deeper again.
    unsigned least = cost + (unsigned)depth * rest;
    unsigned fit = (unsigned)slots, last = (unsigned)depth;
    for (; fit < (unsigned)symbols; fit *= 2, last++) least += prefixFreq[end] - prefixFreq[index + fit];
    if (least >= bestCost || last > depthLimit) return;
    if (depth >= 7) {
        unsigned tail = greedyTail(symbols, slots, index, false);
        if (tail != 0xFFFFFFFFu && cost + tail < bestCost) {
            bestCost = cost + tail;
            greedyTail(symbols, slots, index, true);
            for (int d = 0; d < 16; d++) bestCounts[d] = d <= tailDepth ? counts[d] : 0;
        }
        return;
    }
    for (int j = 0; j <= slots - 2; j++) {
        counts[depth] = (unsigned)j;
        const unsigned here = cost + (unsigned)depth * (prefixFreq[index + (unsigned)j] - prefixFreq[index]);
        if (depth == 5) searchLastSplit(symbols - j, 2 * (slots - j), index + (unsigned)j, here);
        else searchDepths(symbols - j, depth + 1, 2 * (slots - j), index + (unsigned)j, here);
    }
}

// All `symbols` remaining records at `depth`, the distribution costing
// `cost`: it becomes the best when it is cheaper.
void LZCOMPRESS::keepAllAt(int depth, int symbols, unsigned cost) {
    if (cost >= bestCost) return;
    bestCost = cost;
    counts[depth] = (unsigned)symbols;
    for (int d = 0; d < 16; d++) bestCounts[d] = d <= depth ? counts[d] : 0;
}

namespace {

// ceil(a / b) for 1 <= a <= 288 and 1 <= b <= 64 by a multiplication: the
// error of the rounded-up reciprocal, under 288 / 2^16, stays below the
// 1 / b that separates (a - 1) / b from the next whole number.
struct Reciprocals {
    unsigned r[65] = {};
    constexpr Reciprocals() {
        for (unsigned b = 1; b <= 64; b++) r[b] = (65536u + b - 1) / b;
    }
};
constexpr Reciprocals kReciprocals;

inline unsigned CeilQuotient(unsigned a, unsigned b) { return (((a - 1) * kReciprocals.r[b]) >> 16) + 1; }

}  // namespace

// The last exhaustive depth (6): every count j of symbols there, each
// followed by the greedy part from depth 7. With 2h slots at depth 7
// (h = slots - j), the greedy part puts h symbols at each depth until the
// rest fit in 2h, so it passes m = ceil(rest / h) - 2 depths, and its cost
// is 7 times the rest's frequencies plus, for each depth passed, the
// frequencies beyond the symbols placed so far: a sum of prefix sums h
// apart, which the stride sums give at once.
// With i = index + j the first symbol below depth 6, the cost of the
// records from `index` on is 6 (T - P[index]) + g(i, h), T the total and
// g(i, h) = T - P[i] + (the greedy part's extra), which depends on i and h
// only. Along one split, i + h = index + slots = c is fixed: every state of
// the same c minimises g over h = 2 .. slots on the same line, so each line
// keeps its running minimum for every slots value (the largest h, that is
// the smallest j, winning ties, as the recursive search keeps the first of
// equally cheap distributions). The search takes a state's minimum when it
// beats its best so far, as it would have on meeting that j.
void LZCOMPRESS::searchLastSplit(int symbols, int slots, unsigned index, unsigned cost) {
    if (6 > depthLimit) return;
    if (slots >= symbols) {
        keepAllAt(6, symbols, cost + 6u * (prefixFreq[index + (unsigned)symbols] - prefixFreq[index]));
        return;
    }
    if (7 > depthLimit || slots > 64 || index + (unsigned)slots > LINE_COUNT - 1) return;  // (slots <= 2^6 at depth 6)
    const unsigned c = index + (unsigned)slots, used = index + (unsigned)symbols, total = prefixFreq[used];
    if (lineStamp[c] != searchNumber || lineDone[c] < (unsigned)slots) extendLine(c, (unsigned)slots, used);
    const LineMinimum best = lineMinimum[c][slots];
    if (best.cost == 0xFFFFFFFFu) return;
    const unsigned tail = cost + 6u * (total - prefixFreq[index]) + best.cost;
    if (tail < bestCost) keepSplit((unsigned)symbols, (unsigned)slots, best.h, tail);
}

// Line c's running minima up to `slots` (used: the end of the records).
void LZCOMPRESS::extendLine(unsigned c, unsigned slots, unsigned used) {
    const unsigned total = prefixFreq[used];
    LineMinimum* line = lineMinimum[c];
    if (lineStamp[c] != searchNumber) {
        lineStamp[c] = searchNumber;
        lineDone[c] = 1;
        line[1] = {0xFFFFFFFFu, 0};
    }
    for (unsigned h = lineDone[c] + 1; h <= slots; h++) {
        LineMinimum best = line[h - 1];
        const unsigned i = c - h, left = used - i;
        unsigned g = total - prefixFreq[i];
        bool fits = true;
        if (left > 2 * h) {
            fits = left <= (depthLimit - 5) * h;  // within the depth limit
            if (fits) {
                const unsigned passed = CeilQuotient(left, h) - 2;
                const unsigned* q = strideSums(h);
                g += passed * total - (q[i + passed * h] - q[i]);
            }
        }
        if (fits && g <= best.cost) best = {g, h};
        line[h] = best;
    }
    lineDone[c] = slots;
}

// The split of `symbols` records over `slots` at depth 6 with h = slots - j
// (then the greedy part) becomes the best, costing `cost`.
void LZCOMPRESS::keepSplit(unsigned symbols, unsigned slots, unsigned h, unsigned cost) {
    bestCost = cost;
    const unsigned left = symbols - (slots - h);
    const unsigned passed = left > 2 * h ? CeilQuotient(left, h) - 2 : 0, deepest = 7 + passed;
    counts[6] = slots - h;
    for (unsigned d = 7; d < deepest; d++) counts[d] = h;
    counts[deepest] = left - passed * h;
    for (unsigned d = 0; d < 16; d++) bestCounts[d] = d <= deepest ? counts[d] : 0;
}

// q[x] = prefixFreq[x] + prefixFreq[x - h] + prefixFreq[x - 2h] + ..., made
// once per search for each stride used.
const unsigned* LZCOMPRESS::strideSums(unsigned h) {
    unsigned* q = strideSum[h];
    if (strideStamp[h] != searchNumber) {
        strideStamp[h] = searchNumber;
        const unsigned n = prefixEnd + 1;
        unsigned x = 0;
        for (; x < h && x < n; x++) q[x] = prefixFreq[x];
        // From a stride of 4 on, four entries at a time: each reads only
        // entries at least 4 before it, which are done.
        if (h >= 4)
            for (; x + 4 <= n; x += 4) {
                const __m128i p = _mm_loadu_si128((const __m128i*)(prefixFreq + x));
                const __m128i before = _mm_loadu_si128((const __m128i*)(q + x - h));
                _mm_storeu_si128((__m128i*)(q + x), _mm_add_epi32(p, before));
            }
        for (; x < n; x++) q[x] = prefixFreq[x] + q[x - h];
    }
    return q;
}

// The cost of one path of the search: at each depth up to 6 as many
// symbols as `want` asks (within the slots the search allows), then the
// greedy part; 0xFFFFFFFF when the path passes the depth limit.
unsigned LZCOMPRESS::pathCost(int symbols, const unsigned* want) {
    int depth = 1, slots = 2;
    unsigned index = 0, cost = 0;
    for (;;) {
        if ((unsigned)depth > depthLimit) return 0xFFFFFFFFu;
        if (slots >= symbols) return cost + (unsigned)depth * (prefixFreq[index + (unsigned)symbols] - prefixFreq[index]);
        if (depth >= 7) {
            const unsigned tail = greedyTail(symbols, slots, index, false);
            return tail == 0xFFFFFFFFu ? tail : cost + tail;
        }
        const int j = (int)want[depth] < slots - 2 ? (int)want[depth] : slots - 2;
        cost += (unsigned)depth * (prefixFreq[index + (unsigned)j] - prefixFreq[index]);
        index += (unsigned)j;
        symbols -= j;
        slots = 2 * (slots - j);
        depth++;
    }
}

namespace {

// How many of the n symbols of decreasing frequencies f a Huffman code puts
// at each depth (depths past 15 counted at 15): a good path to try first.
void HuffmanDepthCounts(const unsigned* f, unsigned n, unsigned want[16]) {
    memset(want, 0, 16 * sizeof(unsigned));
    if (n == 0) return;
    // Two-queue merge over the leaves in increasing order.
    unsigned weight[2 * 290], parent[2 * 290];
    for (unsigned i = 0; i < n; i++) weight[i] = f[n - 1 - i];
    unsigned leaf = 0, node = n, next = n;
    auto take = [&]() {
        if (leaf < n && (node >= next || weight[leaf] <= weight[node])) return leaf++;
        return node++;
    };
    while (next < 2 * n - 1) {
        const unsigned a = take(), b = take();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = next;
        next++;
    }
    unsigned depth[2 * 290];
    depth[2 * n - 2] = 0;
    for (unsigned k = 2 * n - 2; k-- > 0;) depth[k] = depth[parent[k]] + 1;
    for (unsigned i = 0; i < n; i++) want[depth[i] < 15 ? depth[i] : 15]++;
}

// Code lengths of one alphabet whose records are sorted by decreasing
// frequency: search the depth counts, then hand them out in sorted order.
void AssignLengths(LZCOMPRESS& c, repetition* records, unsigned n, unsigned limit, unsigned int* lengths) {
    unsigned used = 0;
    c.prefixFreq[0] = 0;
    for (unsigned i = 0; i < n; i++) {
        c.prefixFreq[i + 1] = c.prefixFreq[i] + records[i].saved;
        if (records[i].frequency) used++;
    }
    c.bestCost = 0xFFFFFFFFu;
    memset(c.bestCounts, 0, 16 * sizeof(unsigned));  // depths above 15 are never used
    memset(c.counts, 0, 16 * sizeof(unsigned));
    c.depthLimit = limit;
    c.prefixEnd = n;
    if (++c.searchNumber == 0) {  // after 2^32 searches: forget every stamp
        memset(c.strideStamp, 0, sizeof c.strideStamp);
        memset(c.lineStamp, 0, sizeof c.lineStamp);
        c.searchNumber = 1;
    }
    // A path the search could take gives a first bound: a branch that cannot
    // reach that cost is left out from the start. The bound is one above
    // the path's cost, so the search still finds the same first cheapest
    // distribution (which costs at most as much).
    {
        unsigned freq[290], want[16];
        for (unsigned i = 0; i < used; i++) freq[i] = records[i].saved;
        HuffmanDepthCounts(freq, used, want);
        const unsigned bound = c.pathCost((int)used, want);
        if (bound < 0xFFFFFFFEu) c.bestCost = bound + 1;
    }
    c.recursCodelengths2((int)used, 1, 2, records);
    unsigned index = 0;
    for (unsigned d = 1; d <= limit; d++)
        for (unsigned k = 0; k < c.bestCounts[d] && index < n; k++) records[index++].length = d;
    for (unsigned i = 0; i < n; i++) {
        if (i >= index || !records[i].frequency) records[i].length = 0;
        lengths[records[i].symbol] = records[i].length;
    }
}

void InitRecords(repetition* records, unsigned n) {
    for (unsigned i = 0; i < n; i++) records[i] = repetition{0, 0, i, 0};
}

// Exchange sort by decreasing frequency: the order among equal frequencies
// it leaves decides which symbols get the shorter codes. Unused symbols
// (frequency 0) are never moved ahead of a used one, and leaving them out
// of the exchanges leaves the order of the used ones as it would be with
// them; so the used records are gathered first, in their order, and only
// they are sorted. The unused ones follow, their order being of no
// consequence (they get no code).
void SortDecreasing(repetition* r, unsigned n) {
    repetition unused[290];
    unsigned used = 0, zeros = 0;
    for (unsigned i = 0; i < n; i++) {
        if (r[i].frequency) r[used++] = r[i];
        else unused[zeros++] = r[i];
    }
    memcpy(r + used, unused, zeros * sizeof(repetition));
    // The exchanges themselves: for each i, every later record more frequent
    // than the one at i changes place with it. Those records are found four
    // frequencies at a time in a packed copy, zeros after the used ones.
    unsigned f[290 + 4];
    for (unsigned i = 0; i < used; i++) f[i] = r[i].frequency;
    memset(f + used, 0, 4 * sizeof(unsigned));
    for (unsigned i = 0; i + 1 < used; i++) {
        for (unsigned j = i + 1;; j++) {
            const __m128i here = _mm_set1_epi32((int)f[i]);
            int more = 0;
            for (; j < used; j += 4) {
                more = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_loadu_si128((const __m128i*)(f + j)), here)));
                if (more) break;
            }
            if (!more) break;
            j += (unsigned)__builtin_ctz((unsigned)more);
            std::swap(r[i], r[j]);
            std::swap(f[i], f[j]);
        }
    }
}

struct CodeLengthEntry {
    unsigned symbol;
    unsigned count;
};

// Run-length codes the 316 literal/length and distance code lengths.
unsigned RunLengths(const unsigned* values, unsigned n, CodeLengthEntry* out) {
    unsigned k = 0, i = 0;
    while (i < n) {
        unsigned v = values[i];
        if (v == 0) {
            unsigned run = 0;
            while (i + run < n && values[i + run] == 0 && run < 138) run++;
            if (run >= 11) out[k++] = {18, run}, i += run;
            else if (run >= 3) out[k++] = {17, run}, i += run;
            else out[k++] = {0, 0}, i++;
            continue;
        }
        if (i == 0) {
            out[k++] = {v, 0};
            i++;
            continue;
        }
        unsigned run = 0;
        while (i + run < n && values[i + run] == v && run < 6) run++;
        if (values[i - 1] == v) {
            if (run >= 3) out[k++] = {16, run}, i += run;
            else out[k++] = {v, 0}, i++;
        } else {
            out[k++] = {v, 0};
            unsigned rest = run - 1;
            if (rest > 5) rest = 5;
            if (rest >= 3) out[k++] = {16, rest}, i += 1 + rest;
            else i++;
        }
    }
    return k;
}

}  // namespace

unsigned int LZCOMPRESS::CodageHuffman(const unsigned int* tokens, unsigned int start, unsigned int events, char* out,
                                       unsigned int bitpos, unsigned int final) {
    unsigned char* o = (unsigned char*)out;
    auto put = [&](unsigned value, unsigned n) {
        if (n) PutBits(o, bitpos, value);
        bitpos += n;
    };

    // The quick level always sends the fixed code, which needs no statistics.
    if (mode != 0) {
        dynamicBlock = 0;
        return FixedBlock(tokens, start, events, o, bitpos, final);
    }

    // 1. Statistics of the block.
    InitRecords(litStats, 286);
    InitRecords(distStats, 30);
    litStats[256].frequency = 1;
    unsigned distances = 0;
    {
        unsigned t = start;
        for (unsigned e = 0; e < events; e++) {
            unsigned token = tokens[t];
            litStats[token].frequency++;
            if (token > 256) {
                distStats[tokens[t + 1]].frequency++;
                distances++;
                t += 4;
            } else {
                t++;
            }
        }
    }
    for (unsigned i = 0; i < 286; i++) litStats[i].saved = litStats[i].frequency;
    for (unsigned i = 0; i < 30; i++) distStats[i].saved = distStats[i].frequency;

    // 2-3. Sorted statistics; dynamic codes at the normal level when a match is present.
    SortDecreasing(litStats, 286);
    SortDecreasing(distStats, 30);
    dynamicBlock = (mode == 0 && litStats[0].frequency > 0 && distances > 0) ? 1 : 0;

    if (dynamicBlock) {
        // 4-5. Code lengths of both alphabets.
        memset(litLength, 0, sizeof litLength);
        memset(distLength, 0, sizeof distLength);
        AssignLengths(*this, litStats, 286, 15, litLength);
        AssignLengths(*this, distStats, 30, 15, distLength);

        // 6. Run-length coded sequence of the 316 lengths.
        unsigned values[316];
        for (unsigned i = 0; i < 286; i++) values[i] = litLength[i];
        for (unsigned i = 0; i < 30; i++) values[286 + i] = distLength[i];
        CodeLengthEntry seq[316];
        unsigned nseq = RunLengths(values, 316, seq);

        // 7. The code-length code.
        InitRecords(clStats, 19);
        for (unsigned i = 0; i < nseq; i++) clStats[seq[i].symbol].frequency++;
        for (unsigned i = 0; i < 19; i++) clStats[i].saved = clStats[i].frequency;
        for (unsigned i = 0; i < 19; i++)
            for (unsigned j = 0; j < 19; j++)
                if (clStats[j].frequency < clStats[i].frequency) {
                    repetition t = clStats[i];
                    clStats[i] = clStats[j];
                    clStats[j] = t;
                }
        memset(clLength, 0, sizeof clLength);
        AssignLengths(*this, clStats, 19, 7, clLength);
        ALPHABETCODELENGTHS_encode();
        ALPHABETLITTERAL_encode();
        ALPHABETDISTANCE_encode();

        // 8. Header and sequence; a closing run of zeros is left out.
        unsigned hdist = 29;
        if (nseq > 0 && (seq[nseq - 1].symbol == 17 || seq[nseq - 1].symbol == 18) && seq[nseq - 1].count <= 29) {
            hdist = 29 - seq[nseq - 1].count;
            nseq--;
        }
        unsigned sent = 19;
        while (sent > 0 && clLength[CODELENGTH_ORDER[sent - 1]] == 0) sent--;
        if (sent < 4) sent = 4;
        put(final & 1, 1);
        put(2, 2);
        put(29, 5);
        put(hdist, 5);
        put(sent - 4, 4);
        for (unsigned i = 0; i < sent; i++) put(clLength[CODELENGTH_ORDER[i]], 3);
        for (unsigned i = 0; i < nseq; i++) {
            unsigned s = seq[i].symbol;
            put(clCode[s], clLength[s]);
            if (s == 16) put(seq[i].count - 3, 2);
            else if (s == 17) put(seq[i].count - 3, 3);
            else if (s == 18) put(seq[i].count - 11, 7);
        }
    } else {
        return FixedBlock(tokens, start, events, o, bitpos, final);
    }
    return BlockEvents(tokens, start, events, o, bitpos);
}

// 9. A block with the fixed code.
unsigned int LZCOMPRESS::FixedBlock(const unsigned int* tokens, unsigned int start, unsigned int events,
                                    unsigned char* o, unsigned int bitpos, unsigned int final) {
    ALPHABETLITTERAL_encode_fixed();
    ALPHABETDISTANCE_encode_fixed();
    PutBits(o, bitpos, final & 1);
    PutBits(o, bitpos + 1, 1);
    return BlockEvents(tokens, start, events, o, bitpos + 3);
}

// 10. The events of a block with the codes in place, and the end of block.
unsigned int LZCOMPRESS::BlockEvents(const unsigned int* tokens, unsigned int start, unsigned int events,
                                     unsigned char* o, unsigned int bitpos) {
    // The bits gather in a 64-bit word that goes out 32 bits at a time (the
    // output after bitpos is still zero, the byte at bitpos holds the bits
    // written before it).
    unsigned char* b = o + bitpos / 8;
    uint64_t acc = *b;
    unsigned fill = bitpos % 8;
    auto put = [&](unsigned value, unsigned n) {
        acc |= (uint64_t)(n ? value : 0) << fill;
        fill += n;
    };
    auto flush = [&]() {  // at most 31 bits stay, so up to 32 more fit
        if (fill >= 32) {
            const uint32_t w = (uint32_t)acc;
            memcpy(b, &w, 4);
            b += 4;
            acc >>= 32;
            fill -= 32;
        }
    };
    unsigned t = start;
    for (unsigned e = 0; e < events; e++) {
        const unsigned token = tokens[t];
        put(litCode[token], litLength[token]);
        if (token > 256) {
            const unsigned dsym = tokens[t + 1];
            put(tokens[t + 2], LENGTH_EXTRABITS[token - 257]);
            flush();
            put(distCode[dsym], distLength[dsym]);
            put(tokens[t + 3], DIST_EXTRABITS[dsym]);
            t += 4;
        } else {
            t++;
        }
        flush();
    }
    put(litCode[256], litLength[256]);
    flush();
    memcpy(b, &acc, 8);  // the last bits and zeros (the output has spare bytes)
    return (unsigned)(b - o) * 8 + fill;
}

char* LZCOMPRESS::LZ77_Huffman0(const unsigned char* src, unsigned int size, int maxImprovements, int window) {
    const SymbolTables& sym = Symbols();
    unsigned char* out = (unsigned char*)calloc(OutputBound(size), 1);
    if (!out) {
        packedCount = 0;
        return nullptr;
    }
    unsigned bitpos = 0;
    if (size > 0) {
        // Presence set of the three-byte sequences seen so far (2^24 bits).
        unsigned char* presence = (unsigned char*)calloc(1u << 21, 1);
        // Chains of earlier positions with the same three-byte hash: the
        // candidates of the backward scan, nearest first.
        unsigned ring = 1;
        while (ring < (unsigned)(window > 1 ? window : 1)) ring <<= 1;
        int* head = (int*)malloc(sizeof(int) << HASH_BITS);
        int* prev = (int*)malloc(sizeof(int) * ring);
        unsigned* tokens = (unsigned*)malloc(sizeof(unsigned) * 8192);
        if (!presence || !head || !prev || !tokens) {
            free(presence), free(head), free(prev), free(tokens), free(out);
            packedCount = 0;
            return nullptr;
        }
        for (unsigned i = 0; i < (1u << HASH_BITS); i++) head[i] = -1;
        const unsigned mask = ring - 1;
        unsigned inserted = 0;  // positions below this are in the chains
        unsigned events = 0, k = 0;

        unsigned off = 0;
        while (off < size) {
            bool matched = false;
            if (off + 3 < size) {
                if (off >= 5) {
                    if (PresenceTestAndSet(presence, src + off)) {
                        unsigned b = off > (unsigned)window ? off - (unsigned)window : 0;
                        unsigned bestLen = 0, bestDist = 0;
                        if (off - 1 > b && maxImprovements > 0) {
                            for (; inserted < off; inserted++) {
                                unsigned h = Hash3(src + inserted);
                                prev[inserted & mask] = head[h];
                                head[h] = (int)inserted;
                            }
                            unsigned maxExtra = size - off - 4;
                            if (maxExtra > 254) maxExtra = 254;
                            const unsigned maxLen = 3 + maxExtra;
                            const unsigned char* cur = src + off;
                            int improvements = 0;
                            int m = head[Hash3(cur)];
                            while (m > (int)b && improvements < maxImprovements) {
                                const unsigned char* cand = src + m;
                                if ((bestLen == 0 || cand[bestLen] == cur[bestLen]) && SameThreeBytes(cand, cur)) {
                                    unsigned i = 0;
                                    while (i < maxExtra && cand[3 + i] == cur[3 + i]) i++;
                                    if (i + 3 > bestLen) {
                                        bestLen = i + 3;
                                        bestDist = off - (unsigned)m;
                                        improvements++;
                                        if (bestLen == maxLen) break;  // nothing can be longer
                                    }
                                }
                                m = prev[m & mask];
                            }
                        }
                        if (bestLen) {
                            off += bestLen;
                            PresenceSet(presence, src + off - 2);
                            PresenceSet(presence, src + off - 3);
                            unsigned ls = sym.lengthSymbol[bestLen], ds = sym.distSymbol[bestDist];
                            tokens[k++] = 257 + ls;
                            tokens[k++] = ds;
                            tokens[k++] = bestLen - LENGTH_LENGTH[ls];
                            tokens[k++] = bestDist - DIST_DIST[ds];
                            matched = true;
                        }
                    }
                } else {
                    PresenceTestAndSet(presence, src + off);
                }
            }
            if (!matched) tokens[k++] = src[off++];
            if (++events == EVENTS_PER_BLOCK) {
                bitpos = CodageHuffman(tokens, 0, events, (char*)out, bitpos, 0);
                events = 0;
                k = 0;
            }
        }
        if (events) bitpos = CodageHuffman(tokens, 0, events, (char*)out, bitpos, 0);
        free(presence), free(head), free(prev), free(tokens);
    }
    packedCount = (int)(bitpos / 8 + 1);
    return (char*)out;
}

char* LZCOMPRESS::LZ77_Huffman(const char* src, unsigned int size) {
    mode = 0;
    return LZ77_Huffman0((const unsigned char*)src, size, 12, 8192);
}

char* LZCOMPRESS::QuickLZ77_Huffman(const char* src, unsigned int size) {
    mode = 1;
    return LZ77_Huffman0((const unsigned char*)src, size, 2, 256);
}
