/*
 * Checks the one-line description of an animation and the messages for a file that does not open,
 * comparing whole strings byte for byte. Tables of cases supply a few fields each; a helper turns
 * them into an in-memory animation, and the formatter gets that together with either no catalogue
 * or one parsed from a string. Without a catalogue the built-in English texts are expected, and
 * the same texts return for ids that a catalogue lacks or whose format is rejected. The remaining
 * cases pin the byte limits, where a cut must not split a UTF-8 character.
 */
#include "texts/description.h"

#include <cerrno>
#include <cstring>

#include "texts/open_failure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "texts/text_format.h"

namespace zoetra {
namespace {

// The defaults describe one ordinary animation, so a case names only what it changes. Designated
// initializers must follow the order of declaration here, and a changed default alters the
// expected text of nearly every case.
struct AnimationFields {
    std::int32_t width = 320;
    std::int32_t height = 200;
    std::int32_t planeCount = 5;
    std::uint32_t flags = ANIMF_AUDIO;
    // Shown as 1:05: 65 whole seconds, with the remaining 432 ms dropped.
    std::uint64_t audioMs = 65'432;  // made of samples
    std::uint32_t silentChunks = 0;  // SILENT_CHUNK_MS each, on top
};

// The summary fields that a description reads; no file is needed for them.
Animation makeAnimation(const AnimationFields& fields)
{
    Animation animation;
    animation.width = fields.width;
    animation.height = fields.height;
    animation.planeCount = fields.planeCount;
    animation.flags = fields.flags;
    // Rounded up so that the running time, which rounds down, is audioMs.
    animation.totalSamples = (fields.audioMs * SAMPLE_RATE + 999) / 1000;
    animation.silentChunks = fields.silentChunks;
    // Guards the helper itself: if the samples did not convert back to the wanted milliseconds,
    // the length cases would test another duration than they name. EXPECT is needed because a
    // fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(getRunningTime(animation),
              fields.audioMs + std::uint64_t { SILENT_CHUNK_MS } * fields.silentChunks);
    return animation;
}

// The count is in copies, not bytes: 20 copies of a two-byte character make 40 bytes. Zero or less
// gives an empty string.
std::string repeat(std::string_view text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

struct DescriptionCase {
    const char* name;
    AnimationFields fields;
    std::string expected;
};

// Includes the audio flag because setting .flags replaces the default instead of adding to it. The
// case without audio therefore uses ANIMF_NONPALETTE alone.
constexpr std::uint32_t HAM = ANIMF_NONPALETTE | ANIMF_AUDIO;

// With a palette the colour count is 2 to the power of the planes, held between 2^0 and 2^63: -3
// planes give 1, and 64 or 255 planes give the same number as 63. With ANIMF_NONPALETTE the plane
// count picks the name instead, HAM6 for 5 and 6, HAM8 for 7 and 8, and it wins over
// ANIMF_HALFBRITE. Silent chunks add to the length: 59,990 ms and one chunk of 20 ms make 60,010
// ms, shown as 1:00.
TEST(DescribeAnimation, BuiltInTexts)
{
    const DescriptionCase cases[] = {
        { "palette with audio", {}, "320 x 200 (32 colors) with audio (length 1:05)" },
        { "without audio", { .flags = 0 }, "320 x 200 (32 colors) without audio (length 1:05)" },
        { "HAM of 5 planes", { .planeCount = 5, .flags = HAM }, "320 x 200 (HAM6) with audio (length 1:05)" },
        { "HAM of 6 planes", { .planeCount = 6, .flags = HAM }, "320 x 200 (HAM6) with audio (length 1:05)" },
        { "HAM of 7 planes", { .planeCount = 7, .flags = HAM }, "320 x 200 (HAM8) with audio (length 1:05)" },
        { "HAM of 8 planes", { .planeCount = 8, .flags = HAM }, "320 x 200 (HAM8) with audio (length 1:05)" },
        { "HAM without audio", { .planeCount = 8, .flags = ANIMF_NONPALETTE },
          "320 x 200 (HAM8) without audio (length 1:05)" },
        { "EHB", { .planeCount = 6, .flags = ANIMF_HALFBRITE | ANIMF_AUDIO },
          "320 x 200 (EHB) with audio (length 1:05)" },
        { "EHB chunks beside HAM ones are HAM", { .planeCount = 6, .flags = ANIMF_HALFBRITE | HAM },
          "320 x 200 (HAM6) with audio (length 1:05)" },
        { "EHB chunks beside more planes count colours", { .planeCount = 8, .flags = ANIMF_HALFBRITE | ANIMF_AUDIO },
          "320 x 200 (256 colors) with audio (length 1:05)" },
        { "6 planes without EHB", { .planeCount = 6 }, "320 x 200 (64 colors) with audio (length 1:05)" },
        { "0 planes", { .planeCount = 0 }, "320 x 200 (1 colors) with audio (length 1:05)" },
        { "negative planes", { .planeCount = -3 }, "320 x 200 (1 colors) with audio (length 1:05)" },
        { "1 plane", { .planeCount = 1 }, "320 x 200 (2 colors) with audio (length 1:05)" },
        { "8 planes", { .planeCount = 8 }, "320 x 200 (256 colors) with audio (length 1:05)" },
        { "31 planes", { .planeCount = 31 }, "320 x 200 (2147483648 colors) with audio (length 1:05)" },
        { "32 planes", { .planeCount = 32 }, "320 x 200 (4294967296 colors) with audio (length 1:05)" },
        { "63 planes", { .planeCount = 63 }, "320 x 200 (9223372036854775808 colors) with audio (length 1:05)" },
        { "64 planes", { .planeCount = 64 }, "320 x 200 (9223372036854775808 colors) with audio (length 1:05)" },
        { "255 planes", { .planeCount = 255 }, "320 x 200 (9223372036854775808 colors) with audio (length 1:05)" },
        { "0 ms", { .audioMs = 0 }, "320 x 200 (32 colors) with audio (length 0:00)" },
        { "999 ms", { .audioMs = 999 }, "320 x 200 (32 colors) with audio (length 0:00)" },
        { "59,999 ms", { .audioMs = 59'999 }, "320 x 200 (32 colors) with audio (length 0:59)" },
        { "60,000 ms", { .audioMs = 60'000 }, "320 x 200 (32 colors) with audio (length 1:00)" },
        { "3,600,000 ms are not hours", { .audioMs = 3'600'000 }, "320 x 200 (32 colors) with audio (length 60:00)" },
        { "silent chunks count 20 ms", { .flags = 0, .audioMs = 0, .silentChunks = 3'000 },
          "320 x 200 (32 colors) without audio (length 1:00)" },
        { "silent chunks beside audio", { .audioMs = 59'990, .silentChunks = 1 },
          "320 x 200 (32 colors) with audio (length 1:00)" },
        { "largest picture", { .width = 65535, .height = 65535, .planeCount = 255 },
          "65535 x 65535 (9223372036854775808 colors) with audio (length 1:05)" },
    };
    for (const DescriptionCase& c : cases) {
        // The cases share one EXPECT line, so the name is what tells a failing one apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describeAnimation(makeAnimation(c.fields), nullptr), c.expected);
    }
}

// The catalogue is given as source text, "id = text", and goes through the real parser.
struct TranslatedCase {
    const char* name;
    std::string catalog;
    AnimationFields fields;
    std::string expected;
};

const std::string EXAMPLE = "320 x 200 (32 colors) with audio (length 1:05)"; // 46 bytes
// Ends right after the last placeholder so that a case can append its own tail. With the default
// fields it yields the 46 bytes of EXAMPLE, leaving 33 of the 79 for that tail.
const std::string LINE_FORMAT = "2 = %ld x %ld (%s) %s (%s)";

// The tails work out as follows: 33 free bytes hold 16 two-byte characters with one byte unused,
// and after an "x" the 16 fill 32 exactly. Parts have limits of their own, applied before the
// line's: the colour text keeps "32 " and 60 letters, 63 bytes, and then the line stops at 11 + 63
// + 5 = 79. A length text of 18 digits and a two-byte character would need 20 bytes, so the
// character goes entirely; with 17 digits it fits in 19.
TEST(DescribeAnimation, TranslatedTexts)
{
    // The doubled backslash in the NUL case hands the parser a backslash and a zero. A real NUL in
    // the literal would end the std::string before parsing.
    const TranslatedCase cases[] = {
        { "missing ids fall back", "6 = mit Ton", {}, "320 x 200 (32 colors) mit Ton (length 1:05)" },
        { "rejected line format falls back", "2 = %s x %s", {}, EXAMPLE },
        { "rejected colour format falls back", "3 = %s Farben", {}, EXAMPLE },
        { "percent sign in a format", "2 = %ld×%ld (%s) %s (%s) 100%%", {},
          "320×200 (32 colors) with audio (length 1:05) 100%" },
        { "HAM name is never a format", "4 = HAM6 %s %ld", { .planeCount = 6, .flags = HAM },
          "320 x 200 (HAM6 %s %ld) with audio (length 1:05)" },
        { "NUL ends a text", "6 = mit Ton\\0und mehr", {}, "320 x 200 (32 colors) mit Ton (length 1:05)" },
        { "line of exactly 79 bytes", "2 = " + std::string(33, 'a') + "%ld x %ld (%s) %s (%s)", {},
          std::string(33, 'a') + EXAMPLE },
        { "line of 80 bytes cut to 79", "2 = " + std::string(34, 'a') + "%ld x %ld (%s) %s (%s)", {},
          std::string(34, 'a') + EXAMPLE.substr(0, 45) },
        { "two-byte character across the cut", LINE_FORMAT + repeat("ä", 20), {}, EXAMPLE + repeat("ä", 16) },
        { "two-byte character just fits", LINE_FORMAT + "x" + repeat("ä", 20), {}, EXAMPLE + "x" + repeat("ä", 16) },
        { "three-byte character, two bytes left", LINE_FORMAT + "x" + repeat("€", 20), {},
          EXAMPLE + "x" + repeat("€", 10) },
        { "three-byte character, one byte left", LINE_FORMAT + "xx" + repeat("€", 20), {},
          EXAMPLE + "xx" + repeat("€", 10) },
        { "four-byte character across the cut", LINE_FORMAT + repeat("😀", 20), {}, EXAMPLE + repeat("😀", 8) },
        { "colour text cut at 63 bytes", "3 = %ld " + std::string(70, 'c'), {},
          "320 x 200 (32 " + std::string(60, 'c') + ") wit" },
        { "EHB name is never a format", "68 = EHB %ld", { .planeCount = 6, .flags = ANIMF_HALFBRITE | ANIMF_AUDIO },
          "320 x 200 (EHB %ld) with audio (length 1:05)" },
        { "HAM name only cut with the line", "5 = " + std::string(70, 'h'), { .planeCount = 8, .flags = HAM },
          "320 x 200 (" + std::string(68, 'h') },
        { "length text cut at 19 bytes", "8 = Laufzeit insgesamt %ld:%02ld", {},
          "320 x 200 (32 colors) with audio (Laufzeit insgesamt )" },
        { "length text cut before a two-byte character", "8 = 123456789012345678ä %ld:%02ld", {},
          "320 x 200 (32 colors) with audio (123456789012345678)" },
        { "length text keeps a two-byte character that fits", "8 = 12345678901234567ä %ld:%02ld", {},
          "320 x 200 (32 colors) with audio (12345678901234567ä)" },
    };
    for (const TranslatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The named pointer keeps the catalogue alive during the call below, which only borrows
        // it.
        auto catalog = Catalog::parse(c.catalog);
        const std::string description = describeAnimation(makeAnimation(c.fields), catalog.get());
        EXPECT_EQ(description, c.expected);
        // This and the UTF-8 check hold for each case whatever its expected text, so a wrong
        // expectation cannot hide an overlong line or a split character.
        EXPECT_LE(description.size(), DESCRIPTION_MAX_BYTES);
        EXPECT_TRUE(isValidUtf8(description));
    }
}

TEST(DescribeAnimation, ShippedGermanCatalogue)
{
    auto catalog = Catalog::load(std::string(ZOETRA_SOURCE_CATALOGS) + "/de/zoetra.catalog");
    // Fatal, because a null catalogue would go on to produce English texts and hide that loading
    // failed.
    ASSERT_TRUE(catalog);
    EXPECT_EQ(describeAnimation(makeAnimation({}), catalog.get()), "320 x 200 (32 Farben) mit Ton (Länge 1:05)");
    // Setting .flags without ANIMF_AUDIO is what selects "ohne Ton" here.
    EXPECT_EQ(describeAnimation(makeAnimation({ .planeCount = 6, .flags = ANIMF_NONPALETTE, .audioMs = 3'600'000 }),
                                catalog.get()),
              "320 x 200 (HAM6) ohne Ton (Länge 60:00)");
    EXPECT_EQ(describeAnimation(makeAnimation({ .planeCount = 6, .flags = ANIMF_HALFBRITE | ANIMF_AUDIO }),
                                catalog.get()),
              "320 x 200 (EHB) mit Ton (Länge 1:05)");
}

// Why a file did not open: in English for the terminal, and as the window
// says it, in the built-in texts and in a translation.
TEST(OpenFailureTexts, SayWhyForTheTerminalAndTheWindow)
{
    // Only ids 17 and 18 are translated, so the last two failures below must keep their English
    // window text. In 17 the first %s takes the file name and the second the system's reason.
    const std::unique_ptr<Catalog> german = Catalog::parse("17 = %s: %s (nicht zu öffnen)\n18 = %s ist kein CDXL\n");
    struct Case {
        // The second value is the errno, which supplies the reason for CANNOT_OPEN; the other
        // kinds pass 0.
        OpenFailure failure;
        // Owned strings, since a later strerror call may overwrite the buffer that an earlier one
        // returned.
        std::string english, window, translated;
    } cases[] = {
        { { OpenFailure::CANNOT_OPEN, ENOENT }, std::strerror(ENOENT), "Cannot open a.cdxl: " + std::string(std::strerror(ENOENT)),
          "a.cdxl: " + std::string(std::strerror(ENOENT)) + " (nicht zu öffnen)" },
        { { OpenFailure::NO_CHUNKS, 0 }, "not a CDXL animation (no complete chunk)", "a.cdxl is not a CDXL file",
          "a.cdxl ist kein CDXL" },
        { { OpenFailure::TOO_LARGE, 0 }, "picture too large to play (over 256 MiB a frame)",
          "a.cdxl: picture too large", "a.cdxl: picture too large" },
        { { OpenFailure::NO_MEMORY, 0 }, "out of memory", "Not enough memory", "Not enough memory" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(describeOpenFailure(c.failure), c.english);
        EXPECT_EQ(openFailureMessage(nullptr, "a.cdxl", c.failure), c.window);
        EXPECT_EQ(openFailureMessage(german.get(), "a.cdxl", c.failure), c.translated);
    }
}

// A path longer than the window's message is cut, never overrun.
TEST(OpenFailureTexts, ALongPathIsCut)
{
    // Long enough that the path alone exceeds the limit, wherever the fixed words stand.
    const std::string path(3 * OPEN_FAILURE_MESSAGE_BYTES, 'p');
    const std::string message = openFailureMessage(nullptr, path, { OpenFailure::NO_CHUNKS, 0 });
    // The built-in NO_CHUNKS text begins with the path, so the cut message holds nothing but path
    // bytes, one fewer than the constant.
    EXPECT_EQ(message, std::string(OPEN_FAILURE_MESSAGE_BYTES - 1, 'p'));
}

} // namespace
} // namespace zoetra
