/*
 * Tests formatText, formatSignature and the UTF-8 helpers, mostly through tables of named cases.
 * The formatText tests go through the local format helper, except the one for a null buffer, so
 * each case also checks the buffer's bounds and the closing NUL. Fixed tables pin exact results; a
 * seeded random test then compares cut output with uncut output. The byte counts in the tables
 * rely on string literals being UTF-8, where ä takes 2 bytes, € 3 and 😀 4.
 */
#include "texts/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zoetra {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

constexpr char GUARD = '#';

// Formats into a buffer with guard bytes behind size, and checks on the way
// that nothing beyond size was written and that the NUL ends the result.
std::string format(std::size_t size, std::string_view text, const std::vector<FormatArg>& args)
{
    // The part within size is filled with the guard too, so a NUL that formatText fails to write
    // cannot be there by chance.
    std::vector<char> buffer(size + 8, GUARD);
    const std::size_t length = formatText(buffer.data(), size, text, args);
    for (std::size_t i = size; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], GUARD) << "byte " << i << " written beyond the buffer";
    // With size 0 there is no room even for the NUL, so the first byte must still be a guard and
    // the checks below do not apply.
    if (size == 0) {
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(buffer[0], GUARD);
        return {};
    }
    // The length leaves out the NUL, so it must stay below size: a buffer of 5 holds at most 4
    // bytes of text.
    EXPECT_LT(length, size);
    EXPECT_EQ(buffer[length], '\0');
    EXPECT_EQ(std::strlen(buffer.data()), length);
    return std::string(buffer.data(), length);
}

struct FormatCase {
    const char* name;
    std::string_view format;
    std::vector<FormatArg> args;
    std::string expected;
    // Last, so that rows may leave it out; 100 is more than the uncut cases need.
    std::size_t size = 100;
};

TEST(FormatText, Conversions)
{
    // Two rules show in the bracketed rows. A known conversion with an argument of the wrong type
    // prints nothing but uses it up: "[%ld][%s]" with "x", "y" gives "[][y]". An unknown
    // conversion prints nothing and leaves the argument for the next: "[%5ld]%ld" with 7 gives
    // "[]7". Rows with a NUL inside need the sv suffix, or the view would already end there.
    const FormatCase cases[] = {
        { "plain text", "no conversions", {}, "no conversions" },
        { "signed", "%ld", { std::int64_t { -1234 } }, "-1234" },
        { "smallest signed", "%ld", { std::numeric_limits<std::int64_t>::min() }, "-9223372036854775808" },
        { "2^63 unsigned", "%ld", { std::uint64_t { 1 } << 63 }, "9223372036854775808" },
        { "largest unsigned", "%ld", { std::numeric_limits<std::uint64_t>::max() }, "18446744073709551615" },
        { "32-bit values", "%ld x %ld", { std::int32_t { 320 }, std::uint32_t { 200 } }, "320 x 200" },
        { "padded one digit", "%02ld", { 5 }, "05" },
        { "padded zero", "%02ld", { 0u }, "00" },
        { "padded two digits", "%02ld", { 59 }, "59" },
        { "padded wider", "%02ld", { 123 }, "123" },
        { "padded negative counts the sign", "%02ld", { -5 }, "-5" },
        { "string", "(%s)", { "HAM6" }, "(HAM6)" },
        { "string view", "(%s)", { "with audio"sv }, "(with audio)" },
        { "string stops at NUL", "%s!", { "O\0Open..."sv }, "O!" },
        { "null string", "[%s]", { static_cast<const char*>(nullptr) }, "[]" },
        { "percent", "100%% %ld%%", { 7 }, "100% 7%" },
        { "all in order", "%ld x %ld (%s) %s (%s)", { 320, 200, "32 colors", "with audio", "length 1:05" },
          "320 x 200 (32 colors) with audio (length 1:05)" },
        { "format ends at NUL", "ab\0%s"sv, { "x" }, "ab" },
        { "missing argument", "a%ldb%sc", {}, "abc" },
        { "extra arguments unused", "%ld", { 1, 2, "x" }, "1" },
        { "string for a number prints nothing but is used up", "[%ld][%s]", { "x", "y" }, "[][y]" },
        { "number for a string prints nothing but is used up", "[%s][%ld]", { 1, 2 }, "[][2]" },
        { "unknown %d uses no argument", "%d%ld", { 7 }, "7" },
        { "unknown width", "[%5ld]%ld", { 7 }, "[]7" },
        { "unknown long long", "[%lld]", { 7 }, "[]" },
        { "unknown size modifier", "[%zu][%hd]", { 7 }, "[][]" },
        { "unknown precision", "[%.3s]%s", { "abcdef" }, "[]abcdef" },
        { "unknown %n", "[%n]", { 7 }, "[]" },
        { "lone percent at the end", "50%", { 7 }, "50" },
        { "unknown multi-byte conversion drops the whole character", "a%äb", {}, "ab" },
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format(c.size, c.format, c.args), c.expected);
    }
}

TEST(FormatText, CutsAtTheBufferSize)
{
    // One byte of size goes to the NUL. "aä" is 3 bytes, so size 3 leaves room for 2 and would
    // split the ä, which is dropped whole; size 4 keeps it. Stray continuation bytes have no lead
    // byte to cut back to, so they are kept up to the limit.
    const FormatCase cases[] = {
        { "plain", "hello world", {}, "hell", 5 },
        { "exactly fits", "hell", {}, "hell", 5 },
        { "only the NUL", "hello", {}, "", 1 },
        { "nothing at all", "hello", {}, "", 0 },
        { "inside a number", "n=%ld", { 123456 }, "n=12", 5 },
        { "inside a string", "%s", { "abcdef" }, "abc", 4 },
        { "two-byte character cut", "aä", {}, "a", 3 },
        { "two-byte character whole", "aä", {}, "aä", 4 },
        { "three-byte character after one byte", "ab€", {}, "ab", 4 },
        { "three-byte character after two bytes", "ab€", {}, "ab", 5 },
        { "three-byte character whole", "ab€", {}, "ab€", 6 },
        { "four-byte character after three bytes", "x😀", {}, "x", 5 },
        { "four-byte character whole", "x😀", {}, "x😀", 6 },
        { "multi-byte character in an argument", "%s", { "ää" }, "ä", 4 },
        { "only a multi-byte character", "ä", {}, "", 2 },
        { "stray continuation bytes are kept", "a\x80\x80\x80\x80", {}, "a\x80\x80\x80", 5 },
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format(c.size, c.format, c.args), c.expected);
    }
}

TEST(FormatText, NullBufferWritesNothing)
{
    // The size is not 0, so only the null pointer can stop the write. The helper cannot test this,
    // as it always passes a real buffer.
    EXPECT_EQ(formatText(nullptr, 10, "abc", {}), 0u);
}

// Any format, argument list and size: a cut result is the uncut result's
// start, misses at most a partial character, and stays valid UTF-8.
TEST(FormatText, CutOutputIsAPrefixOfTheWholeOutput)
{
    // Unfinished pieces can join with the next one: "%" before "%ld" reads as "%%" and then plain
    // "ld".
    const std::string_view pieces[] = { "%ld", "%02ld", "%s", "%%", "%", "%d", "%l", "%0", "a", "ä", "€", "😀", " " };
    const std::vector<FormatArg> argumentPool = { 7, -42, "x", "ä€", std::uint64_t { 1 } << 63, "" };
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int i = std::uniform_int_distribution<int>(0, 12)(random); i > 0; --i)
            text += pieces[random() % std::size(pieces)];
        std::vector<FormatArg> args;
        for (int i = std::uniform_int_distribution<int>(0, 6)(random); i > 0; --i)
            args.push_back(argumentPool[random() % argumentPool.size()]);
        // 1000 is enough for an uncut result: 12 pieces of at most 19 bytes, the digits of 2^63,
        // give 228.
        const std::string whole = format(1000, text, args);
        // The range runs from no buffer at all to the exact fit, the whole text and its NUL.
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, whole.size() + 1)(random);
        const std::string cut = format(size, text, args);
        SCOPED_TRACE("format \"" + text + "\", size " + std::to_string(size));
        EXPECT_EQ(whole.substr(0, cut.size()), cut);
        // Only when text and NUL do not fit is something cut. The test for size > 0 keeps size - 1
        // from wrapping round.
        if (size > 0 && whole.size() >= size) {
            // At most 3 bytes of a four-byte character can be lost: "x😀" at size 5 has room for 4
            // and keeps 1, and 1 + 3 reaches 4. Adding on the left avoids an unsigned subtraction
            // below 0 for small sizes.
            EXPECT_GE(cut.size() + 3, size - 1);
        }
        // The pieces and arguments are valid UTF-8 themselves, so an invalid result means that a
        // character was split.
        EXPECT_TRUE(isValidUtf8(cut));
    }
}

struct SignatureCase {
    const char* name;
    std::string_view format;
    std::vector<Conversion> conversions;
    bool hasUnknown;
};

TEST(FormatSignature, ListsConversionsAndFlagsUnknownOnes)
{
    using enum Conversion;
    // An unknown conversion sets the flag without entering the list, and known ones beside it are
    // still listed: "%s %x" gives STRING and true.
    const SignatureCase cases[] = {
        { "empty", "", {}, false },
        { "info line", "%ld x %ld (%s) %s (%s)", { LONG, LONG, STRING, STRING, STRING }, false },
        { "length", "length %ld:%02ld", { LONG, LONG_02 }, false },
        { "percent is no conversion", "100%% %ld", { LONG }, false },
        { "unknown %d", "%d", {}, true },
        { "unknown width", "%5ld", {}, true },
        { "unknown %lu", "%lu colors", {}, true },
        { "lone percent", "50%", {}, true },
        { "unknown beside known", "%s %x", { STRING }, true },
        { "after a NUL nothing counts", "%s\0%d%ld"sv, { STRING }, false },
    };
    for (const SignatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FormatSignature signature = formatSignature(c.format);
        EXPECT_EQ(signature.conversions, c.conversions);
        EXPECT_EQ(signature.hasUnknown, c.hasUnknown);
    }
}

struct Utf8Case {
    const char* name;
    std::string_view text;
    std::size_t firstLength; // 0: not a character
};

TEST(Utf8, AcceptsOnlyWellFormedCharacters)
{
    // Some bounds depend on the lead byte: after 0xF4, 0x8F still gives U+10FFFF, while 0x90 would
    // go beyond it. The surrogate and overlong rows likewise have well-placed continuation bytes
    // but a forbidden value.
    const Utf8Case cases[] = {
        { "empty", "", 0 },
        { "ASCII", "a", 1 },
        { "NUL", "\0"sv, 1 },
        { "two bytes", "ä", 2 },
        { "three bytes", "€", 3 },
        { "four bytes", "😀", 4 },
        { "largest code point", "\xF4\x8F\xBF\xBF", 4 },
        { "U+FFFF", "\xEF\xBF\xBF", 3 },
        { "lone continuation", "\x80", 0 },
        { "overlong two bytes", "\xC0\xAF", 0 },
        { "overlong C1", "\xC1\xBF", 0 },
        { "overlong three bytes", "\xE0\x80\xAF", 0 },
        { "overlong four bytes", "\xF0\x80\x80\xAF", 0 },
        { "surrogate", "\xED\xA0\x80", 0 },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", 0 },
        { "lead F5", "\xF5\x80\x80\x80", 0 },
        { "truncated", "\xE2\x82", 0 },
        { "bad continuation", "\xE2\x82x", 0 },
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8CharacterLength(c.text), c.firstLength);
        // A row holds at most one character, so its text is valid when that character covers all
        // of it. Empty text is valid although its first length is 0.
        EXPECT_EQ(isValidUtf8(c.text), c.text.empty() || c.firstLength == c.text.size());
    }
    EXPECT_TRUE(isValidUtf8("Länge 1:05 € 😀"));
    // The text ends in a lead byte with nothing after it, so checking just the first characters
    // would not find the error.
    EXPECT_FALSE(isValidUtf8("Länge \xC3"));
}

} // namespace
} // namespace zoetra
