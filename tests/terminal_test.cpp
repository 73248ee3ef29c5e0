/*
 * Checks escapeForTerminal against a table of paths and their expected output, with rows placed on
 * both sides of the escaped ranges so that a bound off by one shows.
 */
#include "texts/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace zoetra {
namespace {

// What reaches the terminal of a path: anything that would act instead of
// showing is escaped byte by byte; every other character stays as written.
TEST(EscapeForTerminal, EscapesWhatWouldActAndKeepsWhatShows)
{
    // The row with a NUL gives its length, since a plain literal would end there and leave an
    // empty path. Malformed UTF-8 costs only its own bytes: in 0xFF 0xC3 ( 0xE2 0x80 the bracket
    // stays, and the four others are escaped one by one.
    struct Case {
        const char* name;
        std::string path;
        std::string shown;
    } cases[] = {
        { "plain", "clip.cdxl", "clip.cdxl" },
        { "named C0 controls", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r" },
        { "other C0 controls and DEL", std::string("\0\x1b\x1f\x7f", 4), "\\x00\\x1b\\x1f\\x7f" },
        { "C1 controls, first and last", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f" },
        { "the first character after C1 stays", "\xc2\xa0", "\xc2\xa0" },
        { "right-to-left override", "\xe2\x80\xaegpj.cdxl", "\\xe2\\x80\\xaegpj.cdxl" },
        { "embeddings and overrides, first and last", "\xe2\x80\xaa\xe2\x80\xae", "\\xe2\\x80\\xaa\\xe2\\x80\\xae" },
        { "isolates, first and last", "\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9" },
        { "marks beside them stay", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
          "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa" },
        { "letters beyond ASCII stay", "f\xc3\xa9te \xe6\x97\xa5 \xf0\x9f\x8e\x9e", "f\xc3\xa9te \xe6\x97\xa5 \xf0\x9f\x8e\x9e" },
        { "bytes that are no UTF-8", "\xff\xc3(\xe2\x80", "\\xff\\xc3(\\xe2\\x80" },
        { "an overlong form", "\xc0\xaf", "\\xc0\\xaf" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeForTerminal(c.path), c.shown);
    }
}

} // namespace
} // namespace zoetra
