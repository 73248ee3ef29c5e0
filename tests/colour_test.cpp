/*
 * Checks the way from palette bytes and pens to 0x00RRGGBB pixels. loadPalette expands the palette
 * into a ColourTable, addHalfBrite may add darker copies of its first 32 entries, and a decoder
 * picked by encoding and plane count turns rows of pens into pixels through that table. The early
 * tests take these steps one at a time; the later ones run the decoders on small pictures built in
 * memory. Tables and pixels are filled with marker values first wherever a test has to tell
 * written memory from untouched memory.
 */
#include "decode/colour.h"

#include <gtest/gtest.h>

#include <vector>

namespace zoetra {
namespace {

// The decoder run as the frame reader runs it, with a HAM table of its own.
void decodeWith(ColourDecoder decoder, const ColourTable& table, const PenImage& image)
{
    // Made anew for each call, so nothing that one decoding leaves in it can reach the next.
    HamTable ham;
    decodeColours(decoder, table, image, ham);
}

TEST(Colour, ExpandColour)
{
    // Each 4-bit gun is repeated into both halves of its byte: 0x0F80 becomes FF, 88 and 00. The
    // word 0xF123 shows that the top four bits are dropped.
    struct Case {
        std::uint16_t word;
        std::uint32_t pixel;
    } cases[] = { { 0x0FFF, 0x00FFFFFF }, { 0x0000, 0x00000000 }, { 0xF123, 0x00112233 },
                  { 0x0F80, 0x00FF8800 }, { 0x0555, 0x00555555 } };
    for (const Case& c : cases)
        EXPECT_EQ(expandColour(c.word), c.pixel) << std::hex << c.word;
}

TEST(Colour, PaletteEntriesInBothFormatsAndBlackBeyondThePalette)
{
    // Two whole 12-bit entries or one whole 24-bit entry, and stray bytes.
    const std::uint8_t palette[] = { 0x0F, 0x00, 0x00, 0xF0, 0x00 };
    ColourTable table;
    // With a marker in every entry, the zeros expected below must have been written by
    // loadPalette.
    table.fill(0xDEADBEEF);
    // The words are read high byte first: 0F 00 is full red and 00 F0 full green. The fifth byte
    // is half an entry and is ignored, so entry 2 is black.
    loadPalette(table, palette, sizeof palette, PaletteFormat::Rgb12);
    EXPECT_EQ(table[0], 0x00FF0000u);
    EXPECT_EQ(table[1], 0x0000FF00u);
    EXPECT_EQ(table[2], 0u);
    EXPECT_EQ(table[255], 0u);

    table.fill(0xDEADBEEF);
    // The same bytes now hold one entry, 0F 00 00. The two left over make no entry of their own,
    // so entry 1 is black.
    loadPalette(table, palette, sizeof palette, PaletteFormat::Rgb24);
    EXPECT_EQ(table[0], 0x000F0000u); // taken as it stands
    EXPECT_EQ(table[1], 0u);
    EXPECT_EQ(table[255], 0u);
}

TEST(Colour, TwentyFourBitPaletteFillsTheTableAndNoMore)
{
    // 900 bytes are 300 whole entries, more than pens of one byte can reach; entry 255 is the last
    // one compared.
    std::vector<std::uint8_t> palette(3 * 300);
    // The step of 7 gives the three guns of an entry different values, so swapped or shifted bytes
    // show. Entry 0 is 01 08 0F, expected as 0x0001080F.
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ColourTable table;
    loadPalette(table, palette.data(), palette.size(), PaletteFormat::Rgb24);
    for (std::size_t i : { std::size_t { 0 }, std::size_t { 100 }, std::size_t { 255 } }) {
        const std::uint8_t* entry = &palette[3 * i];
        EXPECT_EQ(table[i], std::uint32_t { entry[0] } << 16 | std::uint32_t { entry[1] } << 8 | entry[2]) << i;
    }
}

TEST(Colour, HalfBriteHalvesEachGunAtThePalettesDepth)
{
    // A 12-bit gun is halved as four bits and then repeated: F becomes 7 and so 0x77, and 1, 8, E
    // become 0, 4, 7. A 24-bit gun is halved as eight bits: 0xFF becomes 0x7F and 0x01 becomes 0.
    struct Case {
        const char* name;
        PaletteFormat format;
        std::vector<std::uint8_t> palette;
        std::uint32_t entry0;
        std::uint32_t half0;
    } cases[] = {
        { "12-bit white halves each 4-bit gun", PaletteFormat::Rgb12, { 0x0F, 0xFF }, 0x00FFFFFF, 0x00777777 },
        { "12-bit guns 1, 8 and 0xE", PaletteFormat::Rgb12, { 0x01, 0x8E }, 0x001188EE, 0x00004477 },
        { "24-bit white halves each 8-bit gun", PaletteFormat::Rgb24, { 0xFF, 0xFF, 0xFF }, 0x00FFFFFF, 0x007F7F7F },
        { "24-bit odd guns lose their low bit alone", PaletteFormat::Rgb24, { 0x01, 0x80, 0xFE }, 0x000180FE,
          0x0000407F },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColourTable table;
        loadPalette(table, c.palette.data(), c.palette.size(), c.format);
        // Entry 31 is the last one to be halved, into entry 63. Entry 64 lies just past the copies
        // and must keep its value.
        table[31] = 0x00FFFFFF;
        table[64] = 0x00123456;
        addHalfBrite(table, c.format);
        EXPECT_EQ(table[0], c.entry0);
        EXPECT_EQ(table[32], c.half0);
        EXPECT_EQ(table[33], 0u); // half of an entry the palette lacks
        // Both formats start from the same 0x00FFFFFF in entry 31 and end differently, which is
        // why addHalfBrite has to be told the format: the table alone doesn't show it.
        EXPECT_EQ(table[63], c.format == PaletteFormat::Rgb12 ? 0x00777777u : 0x007F7F7Fu);
        EXPECT_EQ(table[64], 0x00123456u);
    }
}

TEST(Colour, HalfBriteIsSixPalettePlanesOfAtMost32Entries)
{
    // All three conditions have to hold. 32 entries still count and so does an empty palette,
    // while 33 entries, 5 or 7 planes, or another encoding each rule it out.
    struct Case {
        unsigned encoding;
        int planeCount;
        std::size_t entries;
        bool halfBrite;
    } cases[] = { { ENC_PALETTE, 6, 32, true }, { ENC_PALETTE, 6, 0, true },   { ENC_PALETTE, 6, 33, false },
                  { ENC_PALETTE, 6, 64, false }, { ENC_PALETTE, 5, 32, false }, { ENC_PALETTE, 7, 32, false },
                  { ENC_HAM, 6, 16, false },     { 2, 6, 32, false } };
    for (const Case& c : cases)
        EXPECT_EQ(isHalfBrite(c.encoding, c.planeCount, c.entries), c.halfBrite)
            << c.encoding << "/" << c.planeCount << "/" << c.entries;
}

TEST(Colour, ChoosesTheDecoderByEncodingAndPlanes)
{
    // For HAM the plane count decides: 5 and 6 planes go to Ham6, 7 and 8 to Ham8. Encodings other
    // than these two get None, whatever their planes.
    struct Case {
        unsigned encoding;
        int planeCount;
        ColourDecoder decoder;
    } cases[] = { { ENC_PALETTE, 1, ColourDecoder::Palette }, { ENC_PALETTE, 8, ColourDecoder::Palette },
                  { ENC_HAM, 6, ColourDecoder::Ham6 },         { ENC_HAM, 5, ColourDecoder::Ham6 },
                  { ENC_HAM, 7, ColourDecoder::Ham8 },         { ENC_HAM, 8, ColourDecoder::Ham8 },
                  { 2, 8, ColourDecoder::None },               { 15, 4, ColourDecoder::None } };
    for (const Case& c : cases)
        EXPECT_EQ(chooseColourDecoder(c.encoding, c.planeCount), c.decoder) << c.encoding << "/" << c.planeCount;
}

// Decodes one row of pens with a table whose entry i is given, and the rest
// grey, into a fresh row of pixels.
std::vector<std::uint32_t> decodeRow(ColourDecoder decoder, const std::vector<std::uint8_t>& pens,
                                     std::vector<std::uint32_t> entries)
{
    ColourTable table;
    // Grey marks the entries that a case doesn't give, as pen 200 in the first case shows.
    table.fill(0x00808080);
    std::copy(entries.begin(), entries.end(), table.begin());
    // No expected pixel has its top byte set, so a pixel the decoder skips can't pass for a
    // decoded one.
    std::vector<std::uint32_t> pixels(pens.size(), 0xFFFFFFFF);
    decodeWith(decoder, table,
                  PenImage { pens.data(), pens.size(), pixels.data(), pixels.size(), static_cast<int>(pens.size()), 1 });
    return pixels;
}

TEST(Colour, HoldAndModifyRules)
{
    // The top two bits of a HAM pen choose: 0 takes an entry, 1 changes blue, 2 red and 3 green of
    // the held colour, which begins as entry 0. HAM6 repeats its four data bits, so 0x2A sets red
    // to AA. HAM8 puts six data bits above the two low bits already held: 0x85 on red FF gives 5 *
    // 4 + 3, which is 0x17.
    struct Case {
        const char* name;
        ColourDecoder decoder;
        std::vector<std::uint8_t> pens;
        std::vector<std::uint32_t> entries;
        std::vector<std::uint32_t> pixels;
    } cases[] = {
        { "palette takes the entry", ColourDecoder::Palette, { 0, 1, 200 }, { 0x00000011, 0x00000022 },
          { 0x00000011, 0x00000022, 0x00808080 } },
        { "HAM6 modify blue from entry 0", ColourDecoder::Ham6, { 0x10 }, { 0x00123456 }, { 0x00123400 } },
        { "HAM6 entry then green", ColourDecoder::Ham6, { 0x05, 0x3F }, { 0, 0, 0, 0, 0, 0x00102030 },
          { 0x00102030, 0x0010FF30 } },
        { "HAM6 modify red", ColourDecoder::Ham6, { 0x01, 0x2A }, { 0, 0x00112233 }, { 0x00112233, 0x00AA2233 } },
        { "HAM6 keeps the colour along the row", ColourDecoder::Ham6, { 0x1F, 0x2F, 0x3F },
          { 0x00000000 }, { 0x000000FF, 0x00FF00FF, 0x00FFFFFF } },
        { "HAM8 blue from black", ColourDecoder::Ham8, { 0x7F }, { 0x00000000 }, { 0x000000FC } },
        { "HAM8 blue keeps its low bits", ColourDecoder::Ham8, { 0x7F }, { 0x000000FF }, { 0x000000FF } },
        { "HAM8 red keeps its low bits", ColourDecoder::Ham8, { 0x85 }, { 0x00FF0000 }, { 0x00170000 } },
        { "HAM8 green", ColourDecoder::Ham8, { 0xC1 }, { 0x00000000 }, { 0x00000400 } },
        { "HAM8 entry 63", ColourDecoder::Ham8, { 0x3F }, std::vector<std::uint32_t>(64, 0x00ABCDEF),
          { 0x00ABCDEF } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeRow(c.decoder, c.pens, c.entries), c.pixels);
    }
}

TEST(Colour, HeldColourStartsAgainOnEveryRow)
{
    ColourTable table {};
    table[0] = 0x00102030;
    const std::uint8_t pens[] = { 0x1F, 0x00, 0x00, 0x00, // row 0: blue set, then back to entry 0
                                  0x2F, 0x00, 0x00, 0x00 };
    std::vector<std::uint32_t> pixels(4 * 2);
    HamTable ham;
    // The picture is one pixel wide with four pens and four pixels a row, so pens 0 and 4 give
    // pixels 0 and 4. If the held colour ran on, pixel 4 would be 0x00FF20FF.
    decodeHam6(table, PenImage { pens, 4, pixels.data(), 4, 1, 2 }, ham);
    EXPECT_EQ(pixels[0], 0x001020FFu);
    EXPECT_EQ(pixels[4], 0x00FF2030u); // red set on entry 0, not on row 0's blue
}

TEST(Colour, WritesOnlyTheRectangleThroughBothStrides)
{
    ColourTable table {};
    table[1] = 0x00112233;
    // 2 x 2 picture inside pens of stride 16 and pixels of 3 a row.
    std::vector<std::uint8_t> pens(32, 1);
    std::vector<std::uint32_t> pixels(3 * 3, 0xAAAAAAAA);
    // Pen 1 takes entry 1 under all three decoders, so one expected picture serves them all. The
    // pixels are marked again each time, or the previous decoder's output would hide a missing
    // write.
    for (ColourDecoder decoder : { ColourDecoder::Palette, ColourDecoder::Ham6, ColourDecoder::Ham8 }) {
        std::fill(pixels.begin(), pixels.end(), 0xAAAAAAAA);
        decodeWith(decoder, table, PenImage { pens.data(), 16, pixels.data(), 3, 2, 2 });
        // Index 2 and 5 are the gap at the end of each row, and 6 to 8 the row below the picture.
        const std::vector<std::uint32_t> expected = { 0x00112233, 0x00112233, 0xAAAAAAAA, 0x00112233, 0x00112233,
                                                      0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA };
        EXPECT_EQ(pixels, expected) << static_cast<int>(decoder);
    }
}

// Rows of any width that start anywhere in memory: the decoders write the
// middle of a row four pixels at a time, and pixels before and after one by
// one.
TEST(Colour, EveryWidthAndRowStartWritesItsPixelsAndNoOthers)
{
    ColourTable table;
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint32_t>(i * 0x010305);
    constexpr std::uint32_t untouched = 0xAAAAAAAA;
    constexpr int height = 2;
    for (ColourDecoder decoder : { ColourDecoder::Palette, ColourDecoder::Ham6, ColourDecoder::Ham8 }) {
        for (int width = 1; width <= 13; ++width) {
            // A pixel is four bytes, so four successive starts meet every position within a
            // 16-byte block, wherever the vector itself begins.
            for (std::size_t start = 0; start < 4; ++start) {
                SCOPED_TRACE(::testing::Message() << static_cast<int>(decoder) << ", width " << width << ", start "
                                                  << start);
                // Pens below 16 take their palette entry in every decoder.
                std::vector<std::uint8_t> pens(16 * height);
                // 7 and 16 have no common factor, so the 16 pens of a row are all different and a
                // pixel taken from the wrong column shows.
                for (std::size_t i = 0; i < pens.size(); ++i)
                    pens[i] = static_cast<std::uint8_t>((i * 7) % 16);
                // Five spare pixels after each row catch a group of four written past the row's
                // end.
                const std::size_t pixelsPerRow = static_cast<std::size_t>(width) + 5;
                std::vector<std::uint32_t> pixels(start + pixelsPerRow * height, untouched);
                decodeWith(decoder, table,
                              PenImage { pens.data(), 16, pixels.data() + start, pixelsPerRow, width, height });
                for (std::size_t i = 0; i < pixels.size(); ++i) {
                    // For i below start the subtraction wraps round to a huge number. That does no
                    // harm, because inPicture asks for i >= start first and x and y index the pens
                    // only when it is true.
                    const std::size_t x = (i - start) % pixelsPerRow;
                    const std::size_t y = (i - start) / pixelsPerRow;
                    const bool inPicture = i >= start && x < static_cast<std::size_t>(width);
                    ASSERT_EQ(pixels[i], inPicture ? table[pens[y * 16 + x]] : untouched) << "at " << i;
                }
            }
        }
    }
}

TEST(Colour, NoDecoderLeavesPixelsAlone)
{
    ColourTable table {};
    std::vector<std::uint8_t> pens(16, 3);
    std::vector<std::uint32_t> pixels(4, 0x00123456);
    decodeWith(ColourDecoder::None, table, PenImage { pens.data(), 16, pixels.data(), 4, 4, 1 });
    EXPECT_EQ(pixels, std::vector<std::uint32_t>(4, 0x00123456));
}

} // namespace
} // namespace zoetra
