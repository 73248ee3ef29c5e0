// The files opened last, newest first, as the Open recent menu lists them:
// the pure rule that adds a file (any thread) and their place in the
// settings (GUI thread, as the settings are).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class QSettings;

namespace zoetra {

constexpr std::size_t RECENT_FILES_KEPT = 10;

// The settings key: a string list of absolute paths, newest first.
inline constexpr char SETTINGS_RECENT_KEY[] = "files/recent";

// The list with path in front, taken out of wherever else it stood, and
// no longer than RECENT_FILES_KEPT: the oldest go.
[[nodiscard]] std::vector<std::string> withRecentFile(std::vector<std::string> recent, const std::string& path);

// The remembered list: no empty entries, no more than RECENT_FILES_KEPT,
// whatever the settings file holds.
[[nodiscard]] std::vector<std::string> readRecentFiles(const QSettings& settings);
// Remembers the list. A path whose bytes a settings text cannot hold (not
// UTF-8) is left out.
void writeRecentFiles(QSettings& settings, const std::vector<std::string>& recent);

} // namespace zoetra
