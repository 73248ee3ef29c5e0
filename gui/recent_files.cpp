/*
 * Keeps the list as raw byte strings in memory and as Qt text in the settings, applying its limits
 * both when a file is added and when the list is read back.
 */
#include "gui/recent_files.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace zoetra {

std::vector<std::string> withRecentFile(std::vector<std::string> recent, const std::string& path)
{
    // Paths compare byte for byte, so two spellings of one file both stay.
    recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
    recent.insert(recent.begin(), path);
    if (recent.size() > RECENT_FILES_KEPT)
        recent.resize(RECENT_FILES_KEPT);
    return recent;
}

std::vector<std::string> readRecentFiles(const QSettings& settings)
{
    std::vector<std::string> recent;
    for (const QString& path : settings.value(SETTINGS_RECENT_KEY).toStringList()) {
        if (!path.isEmpty() && recent.size() < RECENT_FILES_KEPT)
            recent.push_back(path.toStdString());
    }
    return recent;
}

void writeRecentFiles(QSettings& settings, const std::vector<std::string>& recent)
{
    QStringList paths;
    for (const std::string& path : recent) {
        const QString text = QString::fromStdString(path);
        // Bytes that are not UTF-8 become replacement characters in a QString, so converting back
        // gives a different path.
        if (text.toStdString() == path)
            paths.append(text);
    }
    settings.setValue(SETTINGS_RECENT_KEY, paths);
}

} // namespace zoetra
