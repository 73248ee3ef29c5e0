/*
 * Builds the About dialog from top to bottom: name, version, description, licence heading,
 * scrollable licence text and a close button. The dialog is returned without being shown, so the
 * caller decides when to open it. Every widget has the dialog as its parent and is destroyed with
 * it.
 */
#include "gui/about_window.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "gui/catalog_text.h"
#include "gui/licence.h"
#include "gui/plain_label.h"
#include "texts/catalog.h"

namespace zoetra {

QWidget* makeAboutWindow(const Catalog* catalog, QWidget* parent)
{
    auto* window = new QDialog(parent);
    window->setWindowTitle(catalogText(catalog, MSG_ABOUT_TITLE));

    QLabel* name = makePlainLabel(QStringLiteral("Zoetra"), window);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setAlignment(Qt::AlignCenter);
    QLabel* versionLine
        = makePlainLabel(formatMessage(catalog, MSG_ABOUT_VERSION, { ZOETRA_VERSION, ZOETRA_RELEASE_DATE }), window);
    versionLine->setAlignment(Qt::AlignCenter);
    QLabel* description = makePlainLabel(catalogText(catalog, MSG_DESCRIPTION), window);
    description->setAlignment(Qt::AlignCenter);
    QLabel* licenceHeading = makePlainLabel(catalogText(catalog, MSG_ABOUT_LICENCE), window);
    const std::string_view licence = licenceText();
    // The length is passed because a string_view need not end in a null byte.
    QString licenceParagraphs = QString::fromUtf8(licence.data(), static_cast<qsizetype>(licence.size()));
    // The file breaks its lines for a terminal; here each paragraph is one
    // line that wraps at the window's width, so that nothing needs scrolling
    // sideways.
    licenceParagraphs.replace(QRegularExpression(QStringLiteral("(?<=\\S)\n(?=\\S)")), QStringLiteral(" "));
    // Only a newline with a non-space character on both sides has become a space: "a\nb" is now "a
    // b", while "a\n\nb" and a break before an indented line stay.
    auto* licenceView = new QPlainTextEdit(licenceParagraphs, window);
    licenceView->setReadOnly(true);
    licenceView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    licenceView->setObjectName(QStringLiteral("licence"));

    auto* buttons = new QDialogButtonBox(window);
    QPushButton* close = buttons->addButton(
        elidedToChars(catalogText(catalog, MSG_CLOSE), buttons->fontMetrics(), DIALOG_CONTROL_CHARS),
        QDialogButtonBox::RejectRole);
    // The reject role makes the box emit rejected(), which nothing here listens to, so this
    // connection is what closes the dialog. Closing hides it; nothing here requests deletion on
    // close.
    QObject::connect(close, &QPushButton::clicked, window, &QDialog::close);

    auto* layout = new QVBoxLayout(window);
    layout->addWidget(name);
    layout->addWidget(versionLine);
    layout->addWidget(description);
    layout->addWidget(licenceHeading);
    layout->addWidget(licenceView);
    layout->addWidget(buttons);
    // Only the starting size; the user can still resize the dialog, and the licence text rewraps.
    window->resize(560, 400);
    return window;
}

} // namespace zoetra
