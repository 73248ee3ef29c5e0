// Labels and texts that come from outside the program (catalogue texts,
// paths): shown as written, never as markup, and never sizing their window.
// GUI thread only; a label made here belongs to its parent.
#pragma once

#include <QFontMetrics>
#include <QLabel>

namespace zoetra {

// A label of plain text that wraps within the width its window gives it. A
// word too long for that width is cut at the edge instead of widening the
// window.
[[nodiscard]] inline QLabel* makePlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Set, so that the layout takes it instead of the longest word's width.
    label->setMinimumWidth(1);
    label->setText(text);
    return label;
}

// A text cut at its end with an ellipsis to at most chars average characters
// of metrics' font, for the places that Qt sizes by their text alone: menu
// titles and items, tooltips.
[[nodiscard]] inline QString elidedToChars(const QString& text, const QFontMetrics& metrics, int chars)
{
    return metrics.elidedText(text, Qt::ElideRight, chars * metrics.averageCharWidth());
}

// The longest text of a button or a list's item in the About and settings
// windows, in average characters.
constexpr int DIALOG_CONTROL_CHARS = 40;

} // namespace zoetra
