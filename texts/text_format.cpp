#include "texts/text_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace zoetra {

namespace {

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bytes of the character that a lead byte announces; 1 for anything else.
std::size_t announcedLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// One piece of a format text: plain text, or a %-sequence.
struct FormatToken {
    std::string_view literal;           // text to copy: plain text, or "%" for %%
    std::optional<Conversion> conversion;
    bool unknown = false;
};

// Splits a format into tokens. Formatting and the signature both read a
// format through this one scanner, so they cannot disagree on what it holds.
class FormatScanner {
public:
    explicit FormatScanner(std::string_view format) : format_(format.substr(0, format.find('\0'))) {}

    bool next(FormatToken& token)
    {
        if (position_ >= format_.size())
            return false;
        token = {};
        std::size_t start = position_;
        if (format_[start] != '%') {
            position_ = std::min(format_.find('%', start), format_.size());
            token.literal = format_.substr(start, position_ - start);
            return true;
        }
        if (start + 1 < format_.size() && format_[start + 1] == '%') {
            position_ = start + 2;
            token.literal = format_.substr(start, 1);
            return true;
        }
        position_ = endOfSequence(start + 1);
        std::string_view sequence = format_.substr(start, position_ - start);
        if (sequence == "%ld")
            token.conversion = Conversion::LONG;
        else if (sequence == "%02ld")
            token.conversion = Conversion::LONG_02;
        else if (sequence == "%s")
            token.conversion = Conversion::STRING;
        else
            token.unknown = true;
        return true;
    }

private:
    // A %-sequence as a C formatter would read it: flags, width, precision,
    // length modifiers and one conversion character, which may be a whole
    // UTF-8 character so that an unknown one does not leave half of it behind.
    std::size_t endOfSequence(std::size_t at) const
    {
        auto skip = [&](std::string_view set) {
            while (at < format_.size() && set.find(format_[at]) != std::string_view::npos)
                ++at;
        };
        skip("-+ #0");
        skip("0123456789");
        if (at < format_.size() && format_[at] == '.') {
            ++at;
            skip("0123456789");
        }
        skip("hlLqjzt");
        if (at < format_.size()) {
            ++at;
            while (at < format_.size() && isContinuationByte(static_cast<unsigned char>(format_[at])))
                ++at;
        }
        return at;
    }

    std::string_view format_;
    std::size_t position_ = 0;
};

// Appends to a fixed buffer and remembers whether anything was cut.
class BoundedWriter {
public:
    BoundedWriter(char* buffer, std::size_t size) : buffer_(buffer), capacity_(size - 1) {}

    void append(std::string_view text)
    {
        // An empty view may have no data pointer at all, which memcpy must not see.
        if (text.empty())
            return;
        std::size_t room = capacity_ - length_;
        if (text.size() > room) {
            cut_ = true;
            text = text.substr(0, room);
        }
        std::memcpy(buffer_ + length_, text.data(), text.size());
        length_ += text.size();
    }

    std::size_t finish()
    {
        if (cut_)
            dropPartialCharacter();
        buffer_[length_] = '\0';
        return length_;
    }

private:
    // The cut may have kept only the first bytes of a multi-byte character:
    // look back over at most three continuation bytes for its lead.
    void dropPartialCharacter()
    {
        std::size_t lead = length_;
        while (lead > 0 && length_ - lead < 3 && isContinuationByte(static_cast<unsigned char>(buffer_[lead - 1])))
            --lead;
        if (lead == 0)
            return;
        --lead;
        if (announcedLength(static_cast<unsigned char>(buffer_[lead])) > length_ - lead)
            length_ = lead;
    }

    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool cut_ = false;
};

void appendInteger(BoundedWriter& writer, const FormatArg& arg, bool padTo2)
{
    char digits[24];
    auto result = arg.kind == FormatArg::SIGNED ? std::to_chars(digits, digits + sizeof digits, arg.signedValue)
                                                : std::to_chars(digits, digits + sizeof digits, arg.unsignedValue);
    std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
    // As printf pads: the sign counts towards the width of 2.
    if (padTo2 && text.size() < 2)
        writer.append("0");
    writer.append(text);
}

} // namespace

std::size_t formatText(char* buffer, std::size_t size, std::string_view format, std::span<const FormatArg> args)
{
    if (!buffer || size == 0)
        return 0;
    BoundedWriter writer(buffer, size);
    FormatScanner scanner(format);
    std::size_t nextArg = 0;
    FormatToken token;
    while (scanner.next(token)) {
        if (!token.conversion) {
            writer.append(token.literal);
            continue;
        }
        if (nextArg >= args.size())
            continue;
        const FormatArg& arg = args[nextArg++];
        if (*token.conversion == Conversion::STRING) {
            if (arg.kind == FormatArg::STRING)
                writer.append(arg.text.substr(0, arg.text.find('\0')));
        } else if (arg.kind != FormatArg::STRING) {
            appendInteger(writer, arg, *token.conversion == Conversion::LONG_02);
        }
    }
    return writer.finish();
}

std::size_t utf8CharacterLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms; F5 and up lie beyond U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4)
        return 0;
    const std::size_t length = announcedLength(lead);
    if (text.size() < length)
        return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead == 0xE0)
        low = 0xA0; // overlong
    else if (lead == 0xED)
        high = 0x9F; // surrogates
    else if (lead == 0xF0)
        low = 0x90; // overlong
    else if (lead == 0xF4)
        high = 0x8F; // beyond U+10FFFF
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuationByte(static_cast<unsigned char>(text[i])))
            return 0;
    }
    return length;
}

bool isValidUtf8(std::string_view text)
{
    while (!text.empty()) {
        std::size_t length = utf8CharacterLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

FormatSignature formatSignature(std::string_view format)
{
    FormatSignature signature;
    FormatScanner scanner(format);
    FormatToken token;
    while (scanner.next(token)) {
        if (token.conversion)
            signature.conversions.push_back(*token.conversion);
        signature.hasUnknown = signature.hasUnknown || token.unknown;
    }
    return signature;
}

char32_t codePoint(std::string_view text, std::size_t length)
{
    static constexpr unsigned char LEAD_BITS[] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    char32_t c = static_cast<unsigned char>(text[0]) & LEAD_BITS[length];
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return c;
}

} // namespace zoetra
