/*
 * Walks the text one UTF-8 character at a time, copying what shows as itself and spelling out the
 * rest as backslash escapes.
 */
#include "texts/terminal.h"

#include <cstdio>

#include "texts/text_format.h"

namespace zoetra {

std::string escapeForTerminal(std::string_view path)
{
    std::string text;
    auto escape = [&text](unsigned char byte) {
        // Indexed by byte - 0x07, so the order matters: 0x0A picks 'n'.
        static constexpr char NAMED[] = { 'a', 'b', 't', 'n', 'v', 'f', 'r' };
        char code[5];
        if (byte >= 0x07 && byte <= 0x0D)
            std::snprintf(code, sizeof code, "\\%c", NAMED[byte - 0x07]);
        else
            std::snprintf(code, sizeof code, "\\x%02x", byte);
        text += code;
    };
    while (!path.empty()) {
        const std::size_t length = utf8CharacterLength(path);
        if (length == 0) {
            escape(static_cast<unsigned char>(path[0]));
            // Dropping a single byte keeps a valid character right behind a stray one whole.
            path.remove_prefix(1);
            continue;
        }
        const std::string_view character = path.substr(0, length);
        if (isHiddenControl(codePoint(character, length))) {
            // U+009B, stored as C2 9B, comes out as \xc2\x9b.
            for (char byte : character)
                escape(static_cast<unsigned char>(byte));
        } else {
            text += character;
        }
        path.remove_prefix(length);
    }
    return text;
}

} // namespace zoetra
