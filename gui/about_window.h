// The About window: the program's name, version, description and licence.
// GUI thread only; the window belongs to parent.
#pragma once

class QWidget;

namespace zoetra {

class Catalog;

[[nodiscard]] QWidget* makeAboutWindow(const Catalog* catalog, QWidget* parent);

} // namespace zoetra
