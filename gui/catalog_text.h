// The catalogue's texts as the window shows them: a text by its id, and a
// format text filled in. GUI thread, like the widgets that show them.
#pragma once

#include <initializer_list>

#include <QString>

#include "texts/text_format.h"

namespace zoetra {

class Catalog;

// The text of id in catalog (null for the built-in texts).
[[nodiscard]] QString catalogText(const Catalog* catalog, int id);

// The format text of id filled in with args; a message longer than
// CATALOG_MESSAGE_BYTES (a long path in it, say) is cut there.
constexpr std::size_t CATALOG_MESSAGE_BYTES = 1024;
[[nodiscard]] QString formatMessage(const Catalog* catalog, int id, std::initializer_list<FormatArg> args);

} // namespace zoetra
