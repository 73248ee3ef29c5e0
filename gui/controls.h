// The controls around the picture: the pause and play buttons, the seek bar
// and the position and volume lines below it, and the text line above it.
// GUI thread only; each belongs to its parent widget. None takes the keyboard focus, so that keys always reach
// the window's actions.
#pragma once

#include <QLabel>
#include <QSlider>
#include <QToolButton>

namespace zoetra {

// A button with a symbol drawn in the palette's button text colour, so that
// it shows in any colours: pause (two bars), play on (a triangle) or play from
// the start (a bar before the triangle).
class SymbolButton final : public QToolButton {
public:
    enum Symbol { PAUSE, PLAY, RESTART };
    SymbolButton(Symbol symbol, const QString& tip, QWidget* parent);

    // A new symbol and the tip that says what a click does now.
    void setSymbol(Symbol symbol, const QString& tip);
    [[nodiscard]] Symbol symbol() const { return symbol_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();
    Symbol symbol_;
};

constexpr int WINDOW_SEEK_BAR_MIN_WIDTH = 160;

// The text on one line: line breaks and other controls each become a space.
[[nodiscard]] QString oneLineText(QString text);

// The seek bar: a click jumps to where it lands, a drag seeks as it moves.
// Its values are milliseconds.
class SeekBar final : public QSlider {
    Q_OBJECT
public:
    explicit SeekBar(QWidget* parent);

signals:
    void seekTo(int milliseconds);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A text line: plain text on one line, cut in the middle with an ellipsis
// when it is wider than the line, so that no text (a long path, a catalogue's
// text) ever widens the window. text() keeps the whole text. The line above
// the picture asks for no width of its own, since the picture sizes the
// window; a line beside the seek bar asks for its text's width, up to
// preferredChars average characters.
class TextLine final : public QLabel {
public:
    explicit TextLine(const QString& text, QWidget* parent = nullptr, int preferredChars = 0);

    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QSize sizeHint() const override;

    // What the line shows in the width it has now.
    [[nodiscard]] QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int preferredChars_;
};

} // namespace zoetra
