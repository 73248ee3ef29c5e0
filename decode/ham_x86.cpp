#include "decode/ham_x86.h"

#if defined(ZOETRA_HAM_X86)

#include <immintrin.h>

#include <algorithm>

#if defined(__GNUC__) && !defined(__clang__)
// GCC's _mm512_undefined_epi32 makes its value by reading itself, which this
// warning reports at every byte permutation.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zoetra {

// Each decoder's functions carry their instruction set themselves, so that
// this file needs no compiler flag and the program runs on any x86-64.
#define ZOETRA_AVX2 __attribute__((target("avx2")))
#define ZOETRA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,avx512bitalg,avx512vpopcntdq")))

bool cpuRunsAvx2()
{
    return __builtin_cpu_supports("avx2");
}

bool cpuRunsAvx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2")
        && __builtin_cpu_supports("avx512bitalg") && __builtin_cpu_supports("avx512vpopcntdq");
}

namespace {

// The pixels x of [begin, end) of one row, rule by rule: the few pixels
// before a vector decoder's first aligned block and after its last.
std::uint32_t decodeRuleByRule(const HamRule* rules, const std::uint8_t* pens, std::uint32_t* out, std::size_t begin,
                               std::size_t end, std::uint32_t held)
{
    for (std::size_t x = begin; x < end; ++x) {
        held = (held & rules[pens[x]].keep) | rules[pens[x]].set;
        out[x] = held;
    }
    return held;
}

// Pixels before the first one at an address that is a multiple of bytes.
std::size_t pixelsToAlignment(const std::uint32_t* out, std::size_t bytes)
{
    return ((bytes - (reinterpret_cast<std::uintptr_t>(out) & (bytes - 1))) & (bytes - 1)) / sizeof *out;
}

// AVX2: a pen's rule as (replaced, set), replaced = ~keep, so that the rule
// that changes nothing is all zero, which is what shifting lanes brings in.
// A rule followed by another, (r1, s1) then (r2, s2), is (r1 | r2,
// (s1 & ~r2) | s2): two steps of shifting by 1 and 2 lanes within each
// 128-bit half (cheaper than across) and one that puts the lower half's
// last rule before the upper half make lane i the rule of pixels 0 to i of
// the block, and applying that to the colour held before the block gives
// pixel i.

ZOETRA_AVX2 inline void composeAfter(__m256i& replaced, __m256i& set, __m256i earlierReplaced, __m256i earlierSet)
{
    set = _mm256_or_si256(set, _mm256_andnot_si256(replaced, earlierSet));
    replaced = _mm256_or_si256(replaced, earlierReplaced);
}

template <int LANES>
ZOETRA_AVX2 inline void composeWithinHalves(__m256i& replaced, __m256i& set)
{
    composeAfter(replaced, set, _mm256_slli_si256(replaced, 4 * LANES), _mm256_slli_si256(set, 4 * LANES));
}

// Lane 3 of the lower half in every lane of the upper half, zeros below.
ZOETRA_AVX2 inline __m256i lowerHalfLastUp(__m256i x)
{
    return _mm256_shuffle_epi32(_mm256_permute2x128_si256(x, x, 0x08), 0xFF);
}

} // namespace

namespace {

// Lane i of a vector: the 32-bit value of entry i of what of returns.
template <typename Of>
ZOETRA_AVX2 inline __m256i laneTable(Of&& of)
{
    alignas(32) std::uint32_t lanes[8];
    for (unsigned i = 0; i < 8; ++i)
        lanes[i] = of(i);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

template <unsigned DATA_BITS>
ZOETRA_AVX2 void decodeHamLanes(const HamTable& ham, const PenImage& image)
{
    const HamRule* rules = ham.rules.data();
    // Pens of one control value share what they replace; lane c & 3 of this
    // holds control c's, so that any pen shifted down by the data bits
    // indexes it (the permutation reads the low three bits).
    const __m256i replacedByControl = laneTable([&](unsigned i) { return ~rules[(i & 3) << DATA_BITS].keep; });
    // A pen's set is its palette entry, eight to a vector (a gather is
    // slower), or the data bits times the set of data 1 of its control.
    constexpr unsigned ENTRY_VECTORS = 1u << (DATA_BITS - 3);
    __m256i entries[ENTRY_VECTORS];
    for (unsigned v = 0; v < ENTRY_VECTORS; ++v)
        entries[v] = laneTable([&](unsigned i) { return rules[8 * v + i].set; });
    const __m256i unitByControl = laneTable([&](unsigned i) { return rules[(i & 3) << DATA_BITS | 1].set; });
    const __m256i controlBits = _mm256_set1_epi32(3 << DATA_BITS);
    const __m256i dataBits = _mm256_set1_epi32((1 << DATA_BITS) - 1);
    const __m256i lastLane = _mm256_set1_epi32(7);

    const std::size_t width = image.width > 0 ? static_cast<std::size_t>(image.width) : 0;
    const std::uint8_t* pens = image.chunky;
    std::uint32_t* out = image.pixels;
    for (int y = 0; y < image.height; ++y, pens += image.chunkyStride, out += image.pixelsPerRow) {
        const std::size_t head = std::min(width, pixelsToAlignment(out, 32));
        std::uint32_t held = decodeRuleByRule(rules, pens, out, 0, head, ham.rowStart);
        __m256i carried = _mm256_set1_epi32(static_cast<int>(held));
        std::size_t x = head;
        for (; x + 8 <= width; x += 8) {
            const __m256i pen = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pens + x)));
            const __m256i control = _mm256_srli_epi32(pen, DATA_BITS);
            __m256i replaced = _mm256_permutevar8x32_epi32(replacedByControl, control);
            // Entry bits 3 and up choose among the vectors, a halving at a time.
            __m256 choices[ENTRY_VECTORS];
            for (unsigned v = 0; v < ENTRY_VECTORS; ++v)
                choices[v] = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(entries[v], pen));
            for (unsigned bit = 3, count = ENTRY_VECTORS; count > 1; ++bit, count /= 2) {
                const __m256 upper = _mm256_castsi256_ps(_mm256_slli_epi32(pen, static_cast<int>(31 - bit)));
                for (unsigned v = 0; v < count / 2; ++v)
                    choices[v] = _mm256_blendv_ps(choices[2 * v], choices[2 * v + 1], upper);
            }
            const __m256i modified = _mm256_mullo_epi32(_mm256_and_si256(pen, dataBits),
                                                        _mm256_permutevar8x32_epi32(unitByControl, control));
            const __m256i takesEntry = _mm256_cmpeq_epi32(_mm256_and_si256(pen, controlBits), _mm256_setzero_si256());
            __m256i set = _mm256_castps_si256(
                _mm256_blendv_ps(_mm256_castsi256_ps(modified), choices[0], _mm256_castsi256_ps(takesEntry)));
            composeWithinHalves<1>(replaced, set);
            composeWithinHalves<2>(replaced, set);
            composeAfter(replaced, set, lowerHalfLastUp(replaced), lowerHalfLastUp(set));
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x),
                                _mm256_or_si256(set, _mm256_andnot_si256(replaced, carried)));
            // The whole block's rule, from lane 7, carries the colour on.
            const __m256i blockReplaced = _mm256_permutevar8x32_epi32(replaced, lastLane);
            const __m256i blockSet = _mm256_permutevar8x32_epi32(set, lastLane);
            carried = _mm256_or_si256(blockSet, _mm256_andnot_si256(blockReplaced, carried));
        }
        held = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carried));
        decodeRuleByRule(rules, pens, out, x, width, held);
    }
    _mm_sfence();
}

} // namespace

void decodeHamAvx2(const HamTable& ham, const PenImage& image)
{
    if (ham.decoder == ColourDecoder::Ham8)
        decodeHamLanes<6>(ham, image);
    else
        decodeHamLanes<4>(ham, image);
}

namespace {

// AVX-512: the three colour components apart, a byte each, 64 pixels to a
// vector. Every pen either writes a component or keeps it, so a component
// of pixel i is the value of the last pixel up to i that wrote it, or the
// colour held before the block when none did: the written values packed
// together, and each lane's index among them counted from the 64-bit mask
// of lanes that wrote. HAM8 modifies only a component's upper six bits;
// the lower two come from the last palette pen, carried forward the same
// way, all three components' in one byte.

enum Component { BLUE, GREEN, RED, COMPONENTS };

// The low two bits of each component: blue in bits 0-1, green 2-3, red 4-5.
std::uint8_t lowBitsOf(std::uint32_t colour)
{
    return static_cast<std::uint8_t>((colour & 3) | ((colour >> 8) & 3) << 2 | ((colour >> 16) & 3) << 4);
}

struct ByteTables {
    // HAM6: component c of each pen's set, pens 0-63 (a HAM6 pen is its low
    // six bits). HAM8: of each palette pen's colour.
    __m512i value[COMPONENTS];
    // HAM6: bit c of a pen's entry is set when the pen writes component c.
    __m512i writes;
    // HAM8: lowBitsOf each palette pen's colour.
    __m512i lowBits;
    // The 64 bits of a writes mask are eight groups of eight, group g (byte g)
    // in qword g. Qword g: the bits of the groups below g. Lane i: the byte
    // index of its group in a broadcast qword, the bits of its group up to
    // itself, and the first byte of its qword within its 128-bit lane.
    __m512i belowGroup;
    __m512i groupByte;
    __m512i upToLane;
    __m512i groupStart;
    // Byte 2i, 2i + 1 of pair[h]: blue, green of pixel 32h + i.
    __m512i pair[2];
    // Bytes 4i to 4i + 2 of pixel[k]: blue, green (from pair[k / 2]) and
    // red (from the red vector) of pixel 16k + i.
    __m512i pixel[4];
};

// The colour held before a block, each byte broadcast.
struct Held {
    __m512i component[COMPONENTS];
    __m512i lowBits;
};

ZOETRA_AVX512 ByteTables makeByteTables(const HamTable& ham)
{
    enum Row { WRITES = COMPONENTS, LOW_BITS, GROUP_BYTE, UP_TO_LANE, GROUP_START, PAIR, PIXEL = PAIR + 2, ROWS = PIXEL + 4 };
    alignas(64) std::uint8_t bytes[ROWS][64];
    for (unsigned lane = 0; lane < 64; ++lane) {
        const HamRule& rule = ham.rules[lane];
        std::uint8_t writes = 0;
        for (unsigned c = 0; c < COMPONENTS; ++c) {
            bytes[c][lane] = static_cast<std::uint8_t>(rule.set >> (8 * c));
            if (((rule.keep >> (8 * c)) & 0xFF) == 0)
                writes |= static_cast<std::uint8_t>(1u << c);
        }
        bytes[WRITES][lane] = writes;
        bytes[LOW_BITS][lane] = lowBitsOf(rule.set);
        bytes[GROUP_BYTE][lane] = static_cast<std::uint8_t>(lane / 8);
        bytes[UP_TO_LANE][lane] = static_cast<std::uint8_t>((2u << (lane % 8)) - 1);
        bytes[GROUP_START][lane] = static_cast<std::uint8_t>(lane & 8);
        for (unsigned h = 0; h < 2; ++h)
            bytes[PAIR + h][lane] = static_cast<std::uint8_t>(32 * h + lane / 2 + (lane % 2) * 64);
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned pixel = lane / 4;
            const unsigned pairByte = 32 * (k % 2) + 2 * pixel + lane % 4;
            bytes[PIXEL + k][lane] = static_cast<std::uint8_t>(lane % 4 < 2 ? pairByte : 64 + 16 * k + pixel);
        }
    }
    alignas(64) std::uint64_t belowGroup[8];
    for (unsigned g = 0; g < 8; ++g)
        belowGroup[g] = (std::uint64_t { 1 } << (8 * g)) - 1;

    ByteTables tables;
    for (unsigned c = 0; c < COMPONENTS; ++c)
        tables.value[c] = _mm512_load_si512(bytes[c]);
    tables.writes = _mm512_load_si512(bytes[WRITES]);
    tables.lowBits = _mm512_load_si512(bytes[LOW_BITS]);
    tables.belowGroup = _mm512_load_si512(belowGroup);
    tables.groupByte = _mm512_load_si512(bytes[GROUP_BYTE]);
    tables.upToLane = _mm512_load_si512(bytes[UP_TO_LANE]);
    tables.groupStart = _mm512_load_si512(bytes[GROUP_START]);
    for (unsigned h = 0; h < 2; ++h)
        tables.pair[h] = _mm512_load_si512(bytes[PAIR + h]);
    for (unsigned k = 0; k < 4; ++k)
        tables.pixel[k] = _mm512_load_si512(bytes[PIXEL + k]);
    return tables;
}

ZOETRA_AVX512 Held heldAs(std::uint32_t colour)
{
    Held held;
    for (unsigned c = 0; c < COMPONENTS; ++c)
        held.component[c] = _mm512_set1_epi8(static_cast<char>(colour >> (8 * c)));
    held.lowBits = _mm512_set1_epi8(static_cast<char>(lowBitsOf(colour)));
    return held;
}

// Each lane's value becomes that of the last lane up to it that wrote, or
// held where none did. The values written are packed to the bottom in
// order; lane i takes number n - 1 of them, n being how many lanes up to i
// wrote, counted as the bits of writes in the bytes below i's byte plus
// those of its own byte up to i. 63 is added, so that n = 0 picks held's
// last lane and n >= 1 the packed values of the second table.
ZOETRA_AVX512 inline __m512i carryForward(const ByteTables& tables, __m512i value, std::uint64_t writes, __m512i held)
{
    const __m512i everyGroup = _mm512_set1_epi64(static_cast<long long>(writes));
    const __m512i belowGroup = _mm512_add_epi64(
        _mm512_popcnt_epi64(_mm512_and_si512(everyGroup, tables.belowGroup)), _mm512_set1_epi64(63));
    const __m512i inGroup = _mm512_popcnt_epi8(
        _mm512_and_si512(_mm512_shuffle_epi8(everyGroup, tables.groupByte), tables.upToLane));
    const __m512i index = _mm512_add_epi8(_mm512_shuffle_epi8(belowGroup, tables.groupStart), inGroup);
    const __m512i written = _mm512_maskz_compress_epi8(_cvtu64_mask64(writes), value);
    return _mm512_permutex2var_epi8(held, index, written);
}

// Lane last of the value in every lane.
ZOETRA_AVX512 inline __m512i broadcastLane(__m512i value, __m512i last)
{
    return _mm512_permutexvar_epi8(last, value);
}

// Decodes count (1 to 64) pixels from pens to out, with streaming stores when
// stream (count 64 and out on a 64-byte boundary), and moves held on to the
// colour of the last of them.
template <unsigned DATA_BITS>
ZOETRA_AVX512 inline void decodeBlock(const ByteTables& tables, const std::uint8_t* pens, std::uint32_t* out,
                                      unsigned count, bool stream, Held& held)
{
    const std::uint64_t live = count == 64 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << count) - 1;
    const __m512i pen = _mm512_maskz_loadu_epi8(_cvtu64_mask64(live), pens);
    const __m512i last = _mm512_set1_epi8(static_cast<char>(count - 1));
    __m512i component[COMPONENTS];
    if constexpr (DATA_BITS == 4) {
        const __m512i writes = _mm512_permutexvar_epi8(pen, tables.writes);
        for (unsigned c = 0; c < COMPONENTS; ++c) {
            const std::uint64_t writesComponent = _cvtmask64_u64(
                _mm512_test_epi8_mask(writes, _mm512_set1_epi8(static_cast<char>(1u << c))));
            component[c] = carryForward(tables, _mm512_permutexvar_epi8(pen, tables.value[c]), writesComponent,
                                        held.component[c]);
        }
    } else {
        // Control 0 takes a palette entry, 1 modifies blue, 2 red, 3 green.
        constexpr char CONTROL_OF[COMPONENTS] = { 0x40, static_cast<char>(0xC0), static_cast<char>(0x80) };
        const __mmask64 palette = _mm512_cmplt_epu8_mask(pen, _mm512_set1_epi8(64));
        const __m512i control = _mm512_and_si512(pen, _mm512_set1_epi8(static_cast<char>(0xC0)));
        const __m512i upperBits = _mm512_set1_epi8(static_cast<char>(0xFC));
        const __m512i modified = _mm512_and_si512(_mm512_slli_epi16(pen, 2), upperBits);
        const __m512i lowBits = carryForward(tables, _mm512_permutexvar_epi8(pen, tables.lowBits),
                                             _cvtmask64_u64(palette), held.lowBits);
        for (unsigned c = 0; c < COMPONENTS; ++c) {
            const std::uint64_t writesComponent = _cvtmask64_u64(palette)
                | _cvtmask64_u64(_mm512_cmpeq_epi8_mask(control, _mm512_set1_epi8(CONTROL_OF[c])));
            const __m512i value = _mm512_mask_permutexvar_epi8(modified, palette, pen, tables.value[c]);
            const __m512i upper = carryForward(tables, value, writesComponent, held.component[c]);
            // The component's own two bits of lowBits, moved down to bits 0-1
            // (what comes in from the byte above lands in the upper bits);
            // 0xCA takes the second operand where the first has ones, else the third.
            const __m512i low = _mm512_srl_epi16(lowBits, _mm_cvtsi32_si128(static_cast<int>(2 * c)));
            component[c] = _mm512_ternarylogic_epi32(upperBits, upper, low, 0xCA);
        }
        held.lowBits = broadcastLane(lowBits, last);
    }
    for (unsigned c = 0; c < COMPONENTS; ++c)
        held.component[c] = broadcastLane(component[c], last);

    const __m512i pairs[2] = {
        _mm512_permutex2var_epi8(component[BLUE], tables.pair[0], component[GREEN]),
        _mm512_permutex2var_epi8(component[BLUE], tables.pair[1], component[GREEN]),
    };
    // Every fourth byte, the top one of a pixel, is zero.
    const __mmask64 colourBytes = _cvtu64_mask64(0x7777777777777777);
    for (unsigned k = 0; k < 4 && 16 * k < count; ++k) {
        const __m512i pixels = _mm512_maskz_permutex2var_epi8(colourBytes, pairs[k / 2], tables.pixel[k],
                                                              component[RED]);
        if (stream) {
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + 16 * k), pixels);
        } else {
            const unsigned inVector = count - 16 * k < 16 ? count - 16 * k : 16;
            _mm512_mask_storeu_epi32(out + 16 * k, static_cast<__mmask16>((1u << inVector) - 1), pixels);
        }
    }
}

template <unsigned DATA_BITS>
ZOETRA_AVX512 void decodeHamBytes(const HamTable& ham, const PenImage& image)
{
    const ByteTables tables = makeByteTables(ham);
    const Held rowStart = heldAs(ham.rowStart);
    const std::size_t width = image.width > 0 ? static_cast<std::size_t>(image.width) : 0;
    const std::uint8_t* pens = image.chunky;
    std::uint32_t* out = image.pixels;
    for (int y = 0; y < image.height; ++y, pens += image.chunkyStride, out += image.pixelsPerRow) {
        Held held = rowStart;
        std::size_t x = std::min(width, pixelsToAlignment(out, 64));
        if (x > 0)
            decodeBlock<DATA_BITS>(tables, pens, out, static_cast<unsigned>(x), false, held);
        for (; x + 64 <= width; x += 64)
            decodeBlock<DATA_BITS>(tables, pens + x, out + x, 64, true, held);
        if (x < width)
            decodeBlock<DATA_BITS>(tables, pens + x, out + x, static_cast<unsigned>(width - x), false, held);
    }
    _mm_sfence();
}

} // namespace

void decodeHamAvx512(const HamTable& ham, const PenImage& image)
{
    if (ham.decoder == ColourDecoder::Ham8)
        decodeHamBytes<6>(ham, image);
    else
        decodeHamBytes<4>(ham, image);
}

} // namespace zoetra

#endif
