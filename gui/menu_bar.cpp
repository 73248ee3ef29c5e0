#include "gui/menu_bar.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "gui/plain_label.h"
#include "gui/shell_app.h"

namespace zoetra {

namespace {

// The longest title and item, in average characters of their fonts: room
// for any real label, while no catalogue can make the menu bar or a menu
// wider than a screen.
constexpr int MENU_TITLE_CHARS = 24;
constexpr int MENU_ITEM_CHARS = 60;

QString menuLabel(std::string_view label, const QWidget& shownIn, int chars)
{
    // The cut comes before the doubling below: widths are then measured on the text as shown, and
    // the cut cannot split a doubled '&', whose single half would become a mnemonic.
    QString text = elidedToChars(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())),
                                 shownIn.fontMetrics(), chars);
    // A catalogue's '&' is a character, not a mnemonic.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

QKeyCombination keyOf(std::string_view portable)
{
    // Only the first combination of the parsed sequence is taken, so a name like "Ctrl+K, Ctrl+C"
    // would count as Ctrl+K.
    return QKeySequence(QString::fromLatin1(portable.data(), static_cast<qsizetype>(portable.size())),
                        QKeySequence::PortableText)[0];
}

QList<QKeySequence> keySequencesOf(std::span<const std::string_view> keys)
{
    QList<QKeySequence> sequences;
    for (std::string_view key : keys)
        sequences.append(QKeySequence(keyOf(key)));
    return sequences;
}

// Runs the action of this id through the shell whenever action is triggered.
void carryOut(QAction& action, std::uint32_t id, ShellApp& shell)
{
    // The id is captured by value because the lambda runs long after the caller's loop has ended.
    // With shell as the context object, Qt drops the connection when the shell is destroyed.
    QObject::connect(&action, &QAction::triggered, &shell,
                     [&shell, id] { shell.dispatch(MM_ShellApp_MenuAction, id); });
}

// Open recent: a submenu filled each time it opens, from the files opened
// last (those no longer there greyed out), with Clear at its end.
void addRecentFilesMenu(QMenu& menu, const Catalog* catalog, ShellApp& shell)
{
    QMenu* recent = menu.addMenu(
        menuLabel(splitMenuText(getString(catalog, MSG_MENU_OPEN_RECENT)).label, menu, MENU_ITEM_CHARS));
    QObject::connect(recent, &QMenu::aboutToShow, recent, [recent, catalog, &shell] {
        recent->clear();
        const std::vector<std::string> files = shell.recentFiles();
        const QFontMetrics metrics = recent->fontMetrics();
        for (const std::string& path : files) {
            // The name, at the end, is what tells the files apart.
            QString label = metrics.elidedText(QString::fromStdString(path), Qt::ElideMiddle,
                                               MENU_ITEM_CHARS * metrics.averageCharWidth());
            label.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QAction* item = recent->addAction(label);
            item->setEnabled(QFileInfo(QString::fromStdString(path)).isFile());
            QObject::connect(item, &QAction::triggered, &shell, [&shell, path] { shell.openFiles({ path }); });
        }
        recent->addSeparator();
        QAction* clear = recent->addAction(
            menuLabel(splitMenuText(getString(catalog, MSG_MENU_CLEAR_RECENT)).label, *recent, MENU_ITEM_CHARS));
        clear->setEnabled(!files.empty());
        QObject::connect(clear, &QAction::triggered, &shell, [&shell] { shell.clearRecentFiles(); });
    });
}

} // namespace

void buildMenuBar(QMenuBar& menuBar, std::span<const NewMenu> table, const Catalog* catalog, ShellApp& shell)
{
    QMenu* title = nullptr; // the menu of the last title
    QMenu* menu = nullptr;  // where items go: that menu, or a submenu of it
    QActionGroup* group = nullptr;
    for (const NewMenu& entry : table) {
        if (entry.type == NM_END)
            break;
        if (!(entry.flags & ACTION_RADIO))
            group = nullptr;
        if (entry.type == NM_TITLE) {
            title = menu = menuBar.addMenu(
                menuLabel(splitMenuText(getString(catalog, entry.label)).label, menuBar, MENU_TITLE_CHARS));
            // Tells the menus apart whatever the catalogue calls them.
            menu->menuAction()->setData(entry.label);
            continue;
        }
        if (entry.type == NM_SUB || entry.type == NM_SUB_END) {
            menu = entry.type == NM_SUB && title
                ? title->addMenu(
                    menuLabel(splitMenuText(getString(catalog, entry.label)).label, *title, MENU_ITEM_CHARS))
                : title;
            continue;
        }
        if (!menu)
            continue;
        if (entry.label == NM_BARLABEL) {
            menu->addSeparator();
            continue;
        }
        const MenuText text = splitMenuText(getString(catalog, entry.label));
        QAction* action = menu->addAction(menuLabel(text.label, *menu, MENU_ITEM_CHARS));
        const Action* row = findAction(entry.userData);
        const MenuItemKeys keys = row ? menuItemKeys(*row, getString(catalog, entry.label)) : MenuItemKeys {};
        QList<QKeySequence> shortcuts = keySequencesOf(keys.others);
        if (!keys.commandKey.empty()) {
            // A key is a character of any length in UTF-8; its key code is
            // its upper-case code point.
            const char32_t key = QString::fromUtf8(keys.commandKey.data(), static_cast<qsizetype>(keys.commandKey.size()))
                                     .toUcs4()
                                     .constFirst();
            shortcuts.prepend(
                QKeySequence(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(QChar::toUpper(key)))));
        }
        action->setShortcuts(shortcuts);
        if (entry.flags & (ACTION_TOGGLE | ACTION_RADIO))
            action->setCheckable(true);
        if (entry.flags & ACTION_RADIO) {
            if (!group)
                group = new QActionGroup(menu);
            group->addAction(action);
        }
        action->setData(entry.userData);
        carryOut(*action, entry.userData, shell);
        shell.addAction(entry.userData, action);
        if (row && row->effect == ActionEffect::OPEN_FOLDER)
            addRecentFilesMenu(*menu, catalog, shell);
    }
}

QList<QAction*> menuItems(const QMenuBar& menuBar, int title)
{
    for (const QAction* titleAction : menuBar.actions()) {
        if (titleAction->menu() && titleAction->data().toInt() == title)
            return titleAction->menu()->actions();
    }
    return {};
}

std::uint32_t actionForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Shift+'+' arrives as Key_Plus with Shift and is compared as plain Key_Plus. Ctrl, Alt and
    // Meta stay and must match exactly. When two rows share a key, the earlier one wins.
    modifiers &= ~(Qt::ShiftModifier | Qt::KeypadModifier);
    for (const Action& action : ACTIONS) {
        for (std::string_view name : keysOf(action)) {
            const QKeyCombination combination = keyOf(name);
            if (combination.key() == key && combination.keyboardModifiers() == modifiers)
                return action.id;
        }
    }
    return 0;
}

void addActionsWithoutItems(QWidget& window, ShellApp& shell)
{
    for (const Action& row : ACTIONS) {
        if (row.menu != ACTION_NO_MENU)
            continue;
        auto* action = new QAction(&window);
        action->setShortcuts(keySequencesOf(keysOf(row)));
        carryOut(*action, row.id, shell);
        // Being the action's parent only makes the window its owner; the shortcuts work once the
        // action is added to the widget.
        window.addAction(action);
    }
}

} // namespace zoetra
