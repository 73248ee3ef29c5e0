/*
 * Lets a menu text's own key replace the built-in Ctrl key of its action.
 */
#include "texts/actions.h"

namespace zoetra {

MenuItemKeys menuItemKeys(const Action& action, std::string_view text)
{
    const std::string_view builtInKey = splitMenuText(builtInString(action.text)).key;
    MenuItemKeys keys { splitMenuText(text).key, {} };
    for (std::string_view key : keysOf(action)) {
        // With built-in key Q, "Ctrl+Q" is left out but plain "Q" stays.
        const bool named = !builtInKey.empty() && key.starts_with(ACTION_COMMAND_KEY_PREFIX)
            && key.substr(ACTION_COMMAND_KEY_PREFIX.size()) == builtInKey;
        if (!named)
            keys.others.push_back(key);
    }
    // commandKey points into text, which must outlive the result.
    return keys;
}

} // namespace zoetra
