#include "decode/colour.h"

#include <functional>

#include "decode/ham_paths.h"
#include "decode/ham_x86.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zoetra {

void loadPalette(ColourTable& table, const std::uint8_t* palette, std::size_t paletteSize, PaletteFormat format)
{
    const std::size_t entryBytes = paletteEntryBytes(format);
    const std::size_t present = paletteSize / entryBytes < table.size() ? paletteSize / entryBytes : table.size();
    for (std::size_t i = 0; i < present; ++i) {
        const std::uint8_t* entry = palette + i * entryBytes;
        table[i] = format == PaletteFormat::Rgb24
            ? std::uint32_t { entry[0] } << 16 | std::uint32_t { entry[1] } << 8 | entry[2]
            : expandColour(static_cast<std::uint16_t>(entry[0] << 8 | entry[1]));
    }
    for (std::size_t i = present; i < table.size(); ++i)
        table[i] = 0;
}

void addHalfBrite(ColourTable& table, PaletteFormat format)
{
    for (std::size_t i = 0; i < HALFBRITE_BASE_COLOURS; ++i) {
        const std::uint32_t colour = table[i];
        // A 12-bit gun g stands expanded as g * 17, so g >> 1 is the byte's
        // top three bits; times 17 it cannot carry into the next gun.
        table[HALFBRITE_BASE_COLOURS + i] = format == PaletteFormat::Rgb24 ? (colour >> 1) & 0x007F7F7F
                                                                            : ((colour >> 5) & 0x00070707) * 17;
    }
}

namespace {

// Writes pixels x < width of one row, colourOf(x) each, in order of x.
//
// With SSE2 the pixels go to memory around the caches, four at a time: a
// frame is drawn long after it was decoded (or never, by --check), so a
// cached store would only read every line of the frame in before writing it
// and push out what decoding reads. finishRows then orders these stores
// before whatever the caller does next, a frame's publication among them.
// The main loop stores eight pixels a turn: one of four ran a quarter
// slower whenever the linker happened to start it on a 64-byte boundary.
template <typename ColourOf>
inline void writeRow(std::uint32_t* out, std::size_t width, ColourOf&& colourOf)
{
    std::size_t x = 0;
#if defined(__SSE2__)
    for (; x < width && (reinterpret_cast<std::uintptr_t>(out + x) & 15) != 0; ++x)
        out[x] = colourOf(x);
    const auto streamFour = [&](std::size_t first) {
        const std::uint32_t a = colourOf(first);
        const std::uint32_t b = colourOf(first + 1);
        const std::uint32_t c = colourOf(first + 2);
        const std::uint32_t d = colourOf(first + 3);
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + first),
                         _mm_setr_epi32(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
                                        static_cast<int>(d)));
    };
    for (; x + 8 <= width; x += 8) {
        streamFour(x);
        streamFour(x + 4);
    }
    if (x + 4 <= width) {
        streamFour(x);
        x += 4;
    }
#endif
    for (; x < width; ++x)
        out[x] = colourOf(x);
}

inline void finishRows()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

std::size_t widthOf(const PenImage& image)
{
    return image.width > 0 ? static_cast<std::size_t>(image.width) : 0;
}

} // namespace

// The decoders copy the image's fields before their loops: a store to the
// pixels could otherwise change them, as far as the compiler knows, and
// every pixel would load them again.

void decodePalette(const ColourTable& table, const PenImage& image)
{
    const std::uint32_t* colours = table.data();
    const std::size_t width = widthOf(image);
    const int height = image.height;
    const std::uint8_t* pens = image.chunky;
    std::uint32_t* out = image.pixels;
    for (int y = 0; y < height; ++y, pens += image.chunkyStride, out += image.pixelsPerRow)
        writeRow(out, width, [&](std::size_t x) { return colours[pens[x]]; });
    finishRows();
}

namespace {

// Bit position of the component that each control value modifies: 1 blue,
// 2 red, 3 green. Control 0 takes a palette entry instead.
constexpr unsigned HAM_SHIFT[4] = { 0, 0, 16, 8 };

template <unsigned DATA_BITS>
void makeHamRules(HamTable& ham, const ColourTable& table)
{
    constexpr unsigned dataMask = (1u << DATA_BITS) - 1;
    // HAM6 fills all eight bits of a component (data * 17); HAM8 the upper
    // six, keeping the lower two of the held colour.
    constexpr std::uint32_t replaced = DATA_BITS == 4 ? 0xFF : 0xFC;
    for (unsigned pen = 0; pen < ham.rules.size(); ++pen) {
        const unsigned control = (pen >> DATA_BITS) & 3;
        const unsigned data = pen & dataMask;
        const unsigned shift = HAM_SHIFT[control];
        const std::uint32_t value = DATA_BITS == 4 ? data * 17 : data << 2;
        ham.rules[pen] = control == 0 ? HamRule { 0, table[data] } : HamRule { ~(replaced << shift), value << shift };
    }
    ham.rowStart = table[0];
    ham.decoder = DATA_BITS == 4 ? ColourDecoder::Ham6 : ColourDecoder::Ham8;
}

} // namespace

void loadHamTable(HamTable& ham, const ColourTable& table, ColourDecoder decoder)
{
    if (decoder == ColourDecoder::Ham6)
        makeHamRules<4>(ham, table);
    else if (decoder == ColourDecoder::Ham8)
        makeHamRules<6>(ham, table);
}

namespace {

// The held colour's way along a row, as every path must give it.
inline std::uint32_t holdAndModify(const HamRule* rules, std::uint8_t pen, std::uint32_t held)
{
    return (held & rules[pen].keep) | rules[pen].set;
}

// Every row pixel after pixel: stored one at a time (the portable path) or
// through writeRow (the SSE2 path).
template <bool WRITE_ROW>
void decodeHamRuleByRule(const HamTable& ham, const PenImage& image)
{
    const HamRule* rules = ham.rules.data();
    const std::uint32_t rowStart = ham.rowStart;
    const std::size_t width = widthOf(image);
    const int height = image.height;
    const std::uint8_t* pens = image.chunky;
    std::uint32_t* out = image.pixels;
    for (int y = 0; y < height; ++y, pens += image.chunkyStride, out += image.pixelsPerRow) {
        std::uint32_t held = rowStart;
        const auto colourOf = [&](std::size_t x) {
            held = holdAndModify(rules, pens[x], held);
            return held;
        };
        if constexpr (WRITE_ROW) {
            writeRow(out, width, colourOf);
        } else {
            for (std::size_t x = 0; x < width; ++x)
                out[x] = colourOf(x);
        }
    }
    if constexpr (WRITE_ROW)
        finishRows();
}

constexpr auto decodeHamPortable = decodeHamRuleByRule<false>;

using HamDecoder = void (*)(const HamTable&, const PenImage&);

bool anyCpuRuns()
{
    return true;
}

// The paths built into this program, in the order of HAM_PATHS.
struct HamPathCode {
    HamPath path;
    HamDecoder decode;
    bool (*cpuRuns)();
};

constexpr HamPathCode HAM_PATH_CODE[] = {
    { HamPath::Portable, decodeHamPortable, anyCpuRuns },
#if defined(__SSE2__)
    { HamPath::Sse2, decodeHamRuleByRule<true>, anyCpuRuns },
#endif
#if defined(ZOETRA_HAM_X86)
    { HamPath::Avx2, decodeHamAvx2, cpuRunsAvx2 },
    { HamPath::Avx512, decodeHamAvx512, cpuRunsAvx512 },
#endif
};

const HamPathCode* codeOf(HamPath path)
{
    for (const HamPathCode& code : HAM_PATH_CODE) {
        if (code.path == path)
            return code.cpuRuns() ? &code : nullptr;
    }
    return nullptr;
}

// Asked of the CPU once, on the first decode.
const HamPathCode& chosenCode()
{
    static const HamPathCode& chosen = [] {
        const HamPathCode* fastest = &HAM_PATH_CODE[0];
        for (const HamPathCode& code : HAM_PATH_CODE) {
            if (code.cpuRuns())
                fastest = &code;
        }
        return std::ref(*fastest);
    }();
    return chosen;
}

bool isLoaded(const HamTable& ham)
{
    return ham.decoder == ColourDecoder::Ham6 || ham.decoder == ColourDecoder::Ham8;
}

} // namespace

bool hamPathAvailable(HamPath path)
{
    return codeOf(path) != nullptr;
}

HamPath chosenHamPath()
{
    return chosenCode().path;
}

void decodeHamBy(HamPath path, const HamTable& ham, const PenImage& image)
{
    const HamPathCode* code = codeOf(path);
    (code && isLoaded(ham) ? code->decode : decodeHamPortable)(ham, image);
}

void decodeHam(const HamTable& ham, const PenImage& image)
{
    (isLoaded(ham) ? chosenCode().decode : decodeHamPortable)(ham, image);
}

void decodeHam6(const ColourTable& table, const PenImage& image, HamTable& ham)
{
    loadHamTable(ham, table, ColourDecoder::Ham6);
    decodeHam(ham, image);
}

void decodeHam8(const ColourTable& table, const PenImage& image, HamTable& ham)
{
    loadHamTable(ham, table, ColourDecoder::Ham8);
    decodeHam(ham, image);
}

void decodeColours(ColourDecoder decoder, const ColourTable& table, const PenImage& image, HamTable& ham)
{
    switch (decoder) {
    case ColourDecoder::Palette:
        decodePalette(table, image);
        break;
    case ColourDecoder::Ham6:
        decodeHam6(table, image, ham);
        break;
    case ColourDecoder::Ham8:
        decodeHam8(table, image, ham);
        break;
    case ColourDecoder::None:
        break;
    }
}

} // namespace zoetra
