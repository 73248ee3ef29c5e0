#include "decode/ham_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace zoetra {
namespace {

// Marks pixels that a decoder must leave alone.
constexpr std::uint32_t UNTOUCHED = 0xA5A5A5A5;

// How a case's pens are chosen.
enum class Pens {
    Random,       // any byte, so HAM6 also sees pens of more than six bits
    EveryPen,     // 0, 1, 2, ... 255, 0, ... along the rows
    ModifiesOnly, // never a palette pen: the row start's colour is carried the whole row
    OneComponent, // only blue modified, long runs that hold red and green
    PaletteOnly,  // control 0 only
};

struct Case {
    const char* name;
    ColourDecoder decoder;
    Pens pens;
    std::vector<int> widths;
    int height;
    // Pixels a row beyond the width, and pixels before the first row: rows
    // then start at every alignment, not only at vector boundaries.
    int rowPadding;
    int firstPixel;
    PaletteFormat format;
};

std::vector<int> widthsUpTo(int last)
{
    std::vector<int> widths;
    for (int width = 1; width <= last; ++width)
        widths.push_back(width);
    return widths;
}

std::uint8_t penFor(Pens pens, ColourDecoder decoder, std::mt19937& generator, std::size_t index)
{
    const unsigned dataBits = decoder == ColourDecoder::Ham8 ? 6 : 4;
    const unsigned data = generator() & ((1u << dataBits) - 1);
    switch (pens) {
    case Pens::Random:
        return static_cast<std::uint8_t>(generator());
    case Pens::EveryPen:
        return static_cast<std::uint8_t>(index);
    case Pens::ModifiesOnly:
        return static_cast<std::uint8_t>((1 + generator() % 3) << dataBits | data);
    case Pens::OneComponent:
        return static_cast<std::uint8_t>(1u << dataBits | data);
    case Pens::PaletteOnly:
        return static_cast<std::uint8_t>(data);
    }
    return 0;
}

// A palette whose every entry has all three components and their low bits
// set differently, entry 0 (each row's first held colour) among them.
HamTable hamTableFor(ColourDecoder decoder, PaletteFormat format, std::mt19937& generator)
{
    std::vector<std::uint8_t> palette(256 * paletteEntryBytes(format));
    for (std::uint8_t& byte : palette)
        byte = static_cast<std::uint8_t>(generator());
    ColourTable table;
    loadPalette(table, palette.data(), palette.size(), format);
    HamTable ham;
    loadHamTable(ham, table, decoder);
    return ham;
}

struct Picture {
    std::vector<std::uint8_t> pens;
    std::size_t stride;
    int width;
    int height;
    std::size_t pixelsPerRow;
    std::size_t firstPixel;

    // The pixels that path decodes, with what lies around them.
    [[nodiscard]] std::vector<std::uint32_t> decodedBy(HamPath path, const HamTable& ham) const
    {
        std::vector<std::uint32_t> pixels(firstPixel + pixelsPerRow * static_cast<std::size_t>(height) + 16,
                                          UNTOUCHED);
        decodeHamBy(path, ham,
                    PenImage { pens.data(), stride, pixels.data() + firstPixel, pixelsPerRow, width, height });
        return pixels;
    }
};

// An odd pen stride, so that the pens of a row start at every alignment too.
Picture pictureFor(const Case& c, int width, std::mt19937& generator)
{
    Picture picture { {},
                      static_cast<std::size_t>(width) + 3,
                      width,
                      c.height,
                      static_cast<std::size_t>(width + c.rowPadding),
                      static_cast<std::size_t>(c.firstPixel) };
    picture.pens.resize(picture.stride * static_cast<std::size_t>(c.height));
    for (std::size_t i = 0; i < picture.pens.size(); ++i)
        picture.pens[i] = penFor(c.pens, c.decoder, generator, i);
    return picture;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        { "HAM6 random pens, widths 1-40", ColourDecoder::Ham6, Pens::Random, widthsUpTo(40), 3, 0, 0,
          PaletteFormat::Rgb12 },
        { "HAM8 random pens, widths 1-40", ColourDecoder::Ham8, Pens::Random, widthsUpTo(40), 3, 0, 0,
          PaletteFormat::Rgb24 },
        { "HAM6 every pen, around vector sizes", ColourDecoder::Ham6, Pens::EveryPen,
          { 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 256, 320 }, 4, 0, 0, PaletteFormat::Rgb12 },
        { "HAM8 every pen, around vector sizes", ColourDecoder::Ham8, Pens::EveryPen,
          { 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 256, 640 }, 4, 0, 0, PaletteFormat::Rgb24 },
        { "HAM6 rows at every alignment", ColourDecoder::Ham6, Pens::Random, { 1, 5, 41, 100, 203 }, 17, 1, 3,
          PaletteFormat::Rgb12 },
        { "HAM8 rows at every alignment", ColourDecoder::Ham8, Pens::Random, { 1, 5, 41, 100, 203 }, 17, 1, 3,
          PaletteFormat::Rgb24 },
        { "HAM6 row start carried along whole rows", ColourDecoder::Ham6, Pens::ModifiesOnly,
          { 1, 2, 3, 40, 63, 64, 65, 200 }, 3, 5, 1, PaletteFormat::Rgb12 },
        { "HAM8 row start's low bits carried along whole rows", ColourDecoder::Ham8, Pens::ModifiesOnly,
          { 1, 2, 3, 40, 63, 64, 65, 200 }, 3, 5, 1, PaletteFormat::Rgb24 },
        { "HAM6 one component, long holds", ColourDecoder::Ham6, Pens::OneComponent, { 9, 70, 300 }, 2, 0, 0,
          PaletteFormat::Rgb12 },
        { "HAM8 one component, long holds", ColourDecoder::Ham8, Pens::OneComponent, { 9, 70, 300 }, 2, 0, 0,
          PaletteFormat::Rgb24 },
        { "HAM6 palette pens only", ColourDecoder::Ham6, Pens::PaletteOnly, { 33, 130 }, 2, 0, 2,
          PaletteFormat::Rgb12 },
        { "HAM8 palette pens only", ColourDecoder::Ham8, Pens::PaletteOnly, { 33, 130 }, 2, 0, 2,
          PaletteFormat::Rgb24 },
    };
    return all;
}

class HamPathTest : public testing::TestWithParam<HamPathName> {
protected:
    void SetUp() override
    {
        if (!hamPathAvailable(GetParam().path)) {
            std::printf("This CPU or build lacks the %s path; it is not tested here.\n", GetParam().name);
            GTEST_SKIP() << "no " << GetParam().name << " path on this CPU or build";
        }
    }
};

// Every path gives the portable path's pixels, and leaves the pixels
// beside the rows alone.
TEST_P(HamPathTest, GivesThePixelsOfTheRules)
{
    unsigned seed = 1;
    for (const Case& c : cases()) {
        for (const int width : c.widths) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
            std::mt19937 generator(seed++);
            const HamTable ham = hamTableFor(c.decoder, c.format, generator);
            const Picture picture = pictureFor(c, width, generator);
            const std::vector<std::uint32_t> expected = picture.decodedBy(HamPath::Portable, ham);
            const std::vector<std::uint32_t> pixels = picture.decodedBy(GetParam().path, ham);
            const auto differ = std::mismatch(pixels.begin(), pixels.end(), expected.begin());
            if (differ.first != pixels.end()) {
                const std::size_t at = static_cast<std::size_t>(differ.first - pixels.begin()) - picture.firstPixel;
                ADD_FAILURE() << "pixel " << at % picture.pixelsPerRow << " of row " << at / picture.pixelsPerRow
                              << ": 0x" << std::hex << *differ.first << ", rule by rule 0x" << *differ.second;
            }
        }
    }
}

// A table that loadHamTable did not make says nothing of the pens' control
// bits: it is decoded rule by rule, whatever its rules are.
TEST_P(HamPathTest, TableNotLoadedIsDecodedRuleByRule)
{
    HamTable ham;
    for (std::size_t pen = 0; pen < ham.rules.size(); ++pen)
        ham.rules[pen] = HamRule { static_cast<std::uint32_t>(pen * 0x01010101u), static_cast<std::uint32_t>(pen) };
    ham.rowStart = 0x00123456;
    std::vector<std::uint8_t> pens(130);
    for (std::size_t i = 0; i < pens.size(); ++i)
        pens[i] = static_cast<std::uint8_t>(i * 37);
    std::vector<std::uint32_t> pixels(pens.size());
    decodeHamBy(GetParam().path, ham, PenImage { pens.data(), pens.size(), pixels.data(), pixels.size(), 130, 1 });
    std::uint32_t held = ham.rowStart;
    for (std::size_t x = 0; x < pens.size(); ++x) {
        held = (held & ham.rules[pens[x]].keep) | ham.rules[pens[x]].set;
        ASSERT_EQ(pixels[x], held) << "pixel " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, HamPathTest, testing::ValuesIn(HAM_PATHS),
                         [](const testing::TestParamInfo<HamPathName>& info) { return std::string(info.param.name); });

TEST(HamPaths, DecodeHamTakesTheLastAvailablePath)
{
    HamPath last = HamPath::Portable;
    for (const HamPathName& path : HAM_PATHS) {
        if (hamPathAvailable(path.path))
            last = path.path;
    }
    EXPECT_EQ(chosenHamPath(), last);
    EXPECT_TRUE(hamPathAvailable(HamPath::Portable));
}

} // namespace
} // namespace zoetra
