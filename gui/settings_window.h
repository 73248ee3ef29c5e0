// The interface settings: the widget style and light or dark colours, applied
// to the whole application at once and remembered for the next start. GUI
// thread only; the window belongs to its parent.
#pragma once

#include <QDialog>
#include <QSettings>

class QComboBox;

namespace zoetra {

class Catalog;

// The program's remembered settings, in zoetra/zoetra.conf of the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
[[nodiscard]] QSettings programSettings();

// Copies every setting of the file that earlier versions kept
// (ZOETRA/ZOETRA.conf there, the window's under a group named after a window
// id) into programSettings(), the window's under SETTINGS_WINDOW_GROUP, when
// programSettings() has no file yet; the old file stays as it is. True when
// it copied. At start-up, before anything reads the settings.
bool takeOverOldSettings();

// Keys of the remembered choices.
inline constexpr char SETTINGS_WINDOW_GROUP[] = "window"; // the main window's place and size
inline constexpr char SETTINGS_STYLE_KEY[] = "interface/style";
inline constexpr char SETTINGS_COLOURS_KEY[] = "interface/colours"; // "light" or "dark"

// Applies the remembered choices; at start-up, before the window shows.
void applyInterfaceSettings();

class SettingsWindow final : public QDialog {
    Q_OBJECT
public:
    SettingsWindow(const Catalog* catalog, QWidget* parent);

    [[nodiscard]] QComboBox* styleChoice() const { return style_; }
    [[nodiscard]] QComboBox* colourChoice() const { return colours_; }

private:
    void choose();

    QComboBox* style_;
    QComboBox* colours_;
};

} // namespace zoetra
