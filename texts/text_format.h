// Bounded formatting with the only conversions that the program's format texts
// use: %ld, %02ld, %s and %%. Pure functions on caller-owned memory; any thread
// may call them. Formatting allocates nothing; a signature is a new vector.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace zoetra {

// One value for a conversion. A string argument only points at its text,
// which must outlive the formatting call; %s stops at its first NUL.
struct FormatArg {
    enum Kind : std::uint8_t { SIGNED, UNSIGNED, STRING };

    // Characters and truth values are not numbers here.
    template <std::signed_integral T>
        requires(!std::same_as<T, char>)
    constexpr FormatArg(T value) : kind(SIGNED), signedValue(value)
    {
    }

    template <std::unsigned_integral T>
        requires(!std::same_as<T, char> && !std::same_as<T, bool>)
    constexpr FormatArg(T value) : kind(UNSIGNED), unsignedValue(value)
    {
    }

    // Null prints as nothing.
    constexpr FormatArg(const char* value) : kind(STRING), text(value ? std::string_view(value) : std::string_view()) {}
    constexpr FormatArg(std::string_view value) : kind(STRING), text(value) {}

    Kind kind;
    std::int64_t signedValue = 0;
    std::uint64_t unsignedValue = 0;
    std::string_view text;
};

// Writes format into buffer, the conversions taking args in order: at most
// size - 1 bytes and a NUL (nothing at all when size is 0). Longer output is
// cut at the start of the UTF-8 character that does not fit. The format ends
// at its first NUL. A conversion whose argument is missing or of the wrong
// kind (a string for %ld, a number for %s) prints nothing but still uses up
// that argument; any other %-sequence is unknown, prints nothing and uses no
// argument. Returns the number of bytes written before the NUL.
std::size_t formatText(char* buffer, std::size_t size, std::string_view format, std::span<const FormatArg> args);

inline std::size_t formatText(char* buffer, std::size_t size, std::string_view format,
                              std::initializer_list<FormatArg> args)
{
    return formatText(buffer, size, format, std::span<const FormatArg>(args.begin(), args.size()));
}

enum class Conversion : std::uint8_t { LONG, LONG_02, STRING };

// What a format text reads: its known conversions in order, and whether it
// holds any %-sequence that is none of %ld, %02ld, %s and %%. Two formats with
// equal signatures read the same arguments in the same way.
struct FormatSignature {
    std::vector<Conversion> conversions;
    bool hasUnknown = false;

    bool operator==(const FormatSignature&) const = default;
};

[[nodiscard]] FormatSignature formatSignature(std::string_view format);

// Bytes of the well-formed UTF-8 character that opens text (no overlong
// forms, surrogates or values above U+10FFFF); 0 when text is empty or opens
// with anything else.
[[nodiscard]] std::size_t utf8CharacterLength(std::string_view text);

[[nodiscard]] bool isValidUtf8(std::string_view text);

// The code point of the well-formed UTF-8 character of length bytes (as
// utf8CharacterLength gives it, not 0) that opens text.
[[nodiscard]] char32_t codePoint(std::string_view text, std::size_t length);

// Whether a character changes how the text around it shows instead of
// showing itself: the C0 controls, DEL, the C1 controls, and the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069), which reorder what comes after them.
[[nodiscard]] constexpr bool isHiddenControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace zoetra
