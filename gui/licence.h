// The project's licence text, built into the program from the LICENSE file.
// Any thread; the text is static.
#pragma once

#include <string_view>

namespace zoetra {

[[nodiscard]] std::string_view licenceText();

} // namespace zoetra
