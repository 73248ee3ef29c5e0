/*
 * Builds the text of a progress line and the escape sequence that removes lines drawn earlier.
 * Widths are counted in UTF-8 characters, not bytes, so that cutting a name never splits one. The
 * drawing itself, and remembering when and how many lines were drawn, is left to the caller.
 */
#include "convert/progress_line.h"

#include <cstdio>

#include "texts/terminal.h"

namespace zoetra {

namespace {

// Characters on the terminal: the bytes that start a UTF-8 sequence (the
// escaped name has no others than whole sequences).
std::size_t columnsOf(std::string_view text)
{
    std::size_t columns = 0;
    for (const char c : text)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return columns;
}

// The last columns characters of text.
std::string_view lastColumns(std::string_view text, std::size_t columns)
{
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen < columns;) {
        --start;
        seen += (static_cast<unsigned char>(text[start]) & 0xC0) != 0x80 ? 1 : 0;
    }
    return text.substr(start);
}

// The first columns characters of text.
std::string_view firstColumns(std::string_view text, std::size_t columns)
{
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        // Stops at the lead byte of the first character too many, so the last one kept has all its
        // bytes: one column of "éa" is the two bytes of "é".
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == columns)
            break;
    }
    return text.substr(0, end);
}

} // namespace

bool isRedrawDue(std::optional<ProgressClock::time_point> last, ProgressClock::time_point now)
{
    return !last || now - *last >= CONVERT_REDRAW_INTERVAL;
}

std::string clockTime(std::chrono::microseconds time)
{
    // Rounded up, so that time left shows 0:00 only when none is: 59,000,001 microseconds give
    // 1:00. Negative times count as zero.
    const long long seconds = time.count() <= 0 ? 0 : (time.count() + 999'999) / 1'000'000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::string progressLine(std::string_view name, const ConvertProgress& progress, std::chrono::microseconds elapsed,
                         std::string_view end, std::size_t columns)
{
    // Until the file is open its frames are not known.
    std::string rest = progress.frameCount == 0 && end.empty()
        ? std::string("  opening")
        : "  " + std::to_string(progress.framesDone) + " of " + std::to_string(progress.frameCount) + " frames";
    // Both values are divisors below, so neither speed nor time left is shown while one of them is
    // zero.
    const bool timed = elapsed.count() > 0 && progress.microsDone > 0;
    if (timed) {
        const double speed = double(progress.microsDone) / double(elapsed.count());
        char text[32];
        std::snprintf(text, sizeof text, "  %.1fx", speed);
        rest += text;
    }
    if (!end.empty()) {
        rest += "  " + std::string(end);
    } else if (timed) {
        const std::uint64_t left = progress.totalMicros > progress.microsDone
            ? progress.totalMicros - progress.microsDone
            : 0;
        // Assumes the speed so far holds: 10 s of a 30 s video done in 4 s is 2.5x, and the other
        // 20 s need 20 * 4 / 10 = 8 s.
        const double leftMicros = double(left) * double(elapsed.count()) / double(progress.microsDone);
        rest += "  " + clockTime(std::chrono::microseconds(static_cast<long long>(leftMicros))) + " left";
    }
    // One column stays free so that the line does not wrap; a wrapped line would take more rows
    // than eraseLines is told of.
    const std::size_t width = columns > 0 ? columns - 1 : 0;
    const std::string shown = escapeForTerminal(name);
    // The name gets what the figures leave. If it is too long its end is kept behind "...", and
    // with room for three columns or fewer it is dropped.
    const std::size_t room = width > rest.size() ? width - rest.size() : 0;
    std::string line;
    constexpr std::string_view CUT = "...";
    if (columnsOf(shown) <= room)
        line = shown;
    else if (room > CUT.size())
        line = std::string(CUT) + std::string(lastColumns(shown, room - CUT.size()));
    line += rest;
    // Cuts the figures too when the terminal is narrower than they are.
    return std::string(firstColumns(line, width));
}

std::string eraseLines(std::size_t drawn)
{
    // Expects the cursor on the row below the last line drawn. Zero is handled apart because
    // terminals take a count of 0 as 1 and would move up a row.
    return drawn == 0 ? std::string() : "\r\x1b[" + std::to_string(drawn) + "A\x1b[J";
}

} // namespace zoetra
