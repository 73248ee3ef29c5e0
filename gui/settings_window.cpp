#include "gui/settings_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/catalog_text.h"
#include "gui/plain_label.h"
#include "texts/catalog.h"

namespace zoetra {

namespace {

// What a title bar takes beside the title, in average characters.
constexpr int SETTINGS_TITLE_BUTTONS_CHARS = 30;

const QString LIGHT = QStringLiteral("light");
const QString DARK = QStringLiteral("dark");

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(230, 230, 230);
    const QColor disabledText(128, 128, 128);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    // The bevel shades come from window, whose HSV value is 48: Light gets about 72, Midlight 60,
    // Mid 38 and Dark 32.
    palette.setColor(QPalette::Light, window.lighter(150));
    palette.setColor(QPalette::Midlight, window.lighter(125));
    palette.setColor(QPalette::Mid, window.darker(125));
    palette.setColor(QPalette::Dark, window.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Link, QColor(90, 160, 255));
    palette.setColor(QPalette::Highlight, QColor(50, 110, 200));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // setColor without a group sets a role for all groups, so the disabled grey has to come after
    // the calls above or they would overwrite it.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

// Fusion draws the border of an unticked box (a check box's, a menu item's)
// in the Window colour darkened, which on a dark Window is lost against the
// Base colour inside and around it. Menus and check boxes get a light Window,
// which they use for that border and the menu's frame alone.
QPalette darkIndicatorPalette()
{
    QPalette palette = darkPalette();
    palette.setColor(QPalette::Window, QColor(150, 150, 156));
    return palette;
}

constexpr const char* INDICATOR_CLASSES[] = { "QMenu", "QCheckBox" };

// An unknown style name keeps the style there is.
void apply(const QString& styleName, const QString& colours)
{
    if (!styleName.isEmpty() && QStyleFactory::keys().contains(styleName, Qt::CaseInsensitive)
        && styleName.compare(QApplication::style()->name(), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(styleName);
    const bool dark = colours == DARK;
    const QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
    QApplication::setPalette(palette);
    // A palette set for a class stays until it is set again.
    for (const char* className : INDICATOR_CLASSES)
        QApplication::setPalette(dark ? darkIndicatorPalette() : palette, className);
}

} // namespace

QSettings programSettings()
{
    return QSettings(QStringLiteral("zoetra"), QStringLiteral("zoetra"));
}

bool takeOverOldSettings()
{
    QSettings settings = programSettings();
    if (QFileInfo::exists(settings.fileName()))
        return false;
    const QSettings old(QStringLiteral("ZOETRA"), QStringLiteral("ZOETRA"));
    if (!QFileInfo::exists(old.fileName()))
        return false;
    const QString oldWindowGroup = QStringLiteral("Window574D4149/");
    const QString windowGroup = QString::fromLatin1(SETTINGS_WINDOW_GROUP) + u'/';
    for (const QString& key : old.allKeys()) {
        const QString newKey = key.startsWith(oldWindowGroup) ? windowGroup + key.mid(oldWindowGroup.size()) : key;
        settings.setValue(newKey, old.value(key));
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void applyInterfaceSettings()
{
    QSettings settings = programSettings();
    // Until the user chooses, the desktop's own look stays.
    if (!settings.contains(SETTINGS_STYLE_KEY) && !settings.contains(SETTINGS_COLOURS_KEY))
        return;
    // With only one key stored, the other falls back: an empty style, which apply passes over, or
    // light colours.
    apply(settings.value(SETTINGS_STYLE_KEY).toString(), settings.value(SETTINGS_COLOURS_KEY, LIGHT).toString());
}

SettingsWindow::SettingsWindow(const Catalog* catalog, QWidget* parent)
    : QDialog(parent), style_(new QComboBox(this)), colours_(new QComboBox(this))
{
    setWindowTitle(catalogText(catalog, MSG_SETTINGS_TITLE));
    style_->addItems(QStyleFactory::keys());
    style_->setCurrentIndex(style_->findText(QApplication::style()->name(), Qt::MatchFixedString));
    const QFontMetrics metrics = colours_->fontMetrics();
    colours_->addItem(elidedToChars(catalogText(catalog, MSG_COLOURS_LIGHT), metrics, DIALOG_CONTROL_CHARS), LIGHT);
    colours_->addItem(elidedToChars(catalogText(catalog, MSG_COLOURS_DARK), metrics, DIALOG_CONTROL_CHARS), DARK);
    colours_->setCurrentIndex(colours_->findData(programSettings().value(SETTINGS_COLOURS_KEY, LIGHT)));
    connect(style_, &QComboBox::currentIndexChanged, this, &SettingsWindow::choose);
    connect(colours_, &QComboBox::currentIndexChanged, this, &SettingsWindow::choose);

    auto* form = new QFormLayout;
    form->addRow(makePlainLabel(catalogText(catalog, MSG_SETTINGS_STYLE), this), style_);
    form->addRow(makePlainLabel(catalogText(catalog, MSG_SETTINGS_COLOURS), this), colours_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(
        elidedToChars(catalogText(catalog, MSG_CLOSE), buttons->fontMetrics(), DIALOG_CONTROL_CHARS),
        QDialogButtonBox::RejectRole);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Wide enough for the title bar to show the title (in a font that is
    // often larger and bold) beside its icon and buttons, but no wider than
    // two controls for a long translation.
    const QFontMetrics windowMetrics = fontMetrics();
    const int average = windowMetrics.averageCharWidth();
    setMinimumWidth(std::min(windowMetrics.horizontalAdvance(windowTitle()) * 3 / 2
                                 + SETTINGS_TITLE_BUTTONS_CHARS * average,
                             2 * DIALOG_CONTROL_CHARS * average));
}

void SettingsWindow::choose()
{
    const QString styleName = style_->currentText();
    const QString colours = colours_->currentData().toString();
    apply(styleName, colours);
    QSettings settings = programSettings();
    settings.setValue(SETTINGS_STYLE_KEY, styleName);
    settings.setValue(SETTINGS_COLOURS_KEY, colours);
}

} // namespace zoetra
