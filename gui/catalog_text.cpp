/*
 * Fetches a catalogue text by its id and converts its UTF-8 bytes to a QString, either as it
 * stands or after filling it in through a stack buffer.
 */
#include "gui/catalog_text.h"

#include "texts/catalog.h"

namespace zoetra {

QString catalogText(const Catalog* catalog, int id)
{
    return QString::fromUtf8(getString(catalog, id));
}

QString formatMessage(const Catalog* catalog, int id, std::initializer_list<FormatArg> args)
{
    char text[CATALOG_MESSAGE_BYTES];
    const std::size_t length = formatText(text, sizeof text, getString(catalog, id), args);
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

} // namespace zoetra
