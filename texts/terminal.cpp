#include "texts/terminal.h"

#include <cstdio>

#include "texts/text_format.h"

namespace zoetra {

std::string escapeForTerminal(std::string_view path)
{
    std::string text;
    auto escape = [&text](unsigned char byte) {
        static constexpr char NAMED[] = { 'a', 'b', 't', 'n', 'v', 'f', 'r' };
        char code[5];
        if (byte >= 0x07 && byte <= 0x0D)
            std::snprintf(code, sizeof code, "\\%c", NAMED[byte - 0x07]);
        else
            std::snprintf(code, sizeof code, "\\x%02x", byte);
        text += code;
    };
    for (std::size_t i = 0; i < path.size();) {
        const auto byte = static_cast<unsigned char>(path[i]);
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            text += path[i++];
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        const std::string_view sequence = path.substr(i, length);
        // U+0080 to U+009F are the C1 controls, two bytes from 0xC2 0x80 on.
        const bool c1 = byte == 0xC2 && sequence.size() == 2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
        if (sequence.size() == length && isValidUtf8(sequence) && !c1) {
            text += sequence;
            i += length;
        } else {
            escape(byte);
            ++i;
        }
    }
    return text;
}

} // namespace zoetra
