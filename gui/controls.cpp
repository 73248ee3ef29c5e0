#include "gui/controls.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "gui/plain_label.h"

namespace zoetra {

namespace {

// Wide enough for any real tip, in average characters of the tooltip font.
constexpr int TOOLTIP_CHARS = 80;

// A tooltip on one line that fits a screen, shown as written: one that looks
// like markup would be shown as markup.
QString plainToolTip(const QString& tip)
{
    // Cut before the conversion, because cutting afterwards could split a tag or an escaped
    // character.
    const QString line = elidedToChars(tip, QFontMetrics(QToolTip::font()), TOOLTIP_CHARS);
    return Qt::mightBeRichText(line) ? Qt::convertFromPlainText(line, Qt::WhiteSpaceNormal) : line;
}

} // namespace

SymbolButton::SymbolButton(Symbol symbol, const QString& tip, QWidget* parent) : QToolButton(parent), symbol_(symbol)
{
    setToolTip(plainToolTip(tip));
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    drawSymbol();
}

void SymbolButton::setSymbol(Symbol symbol, const QString& tip)
{
    setToolTip(plainToolTip(tip));
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    drawSymbol();
}

void SymbolButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The icon is a finished pixmap with colour and size fixed in it, so it does not follow a new
    // palette or style by itself.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        drawSymbol();
}

void SymbolButton::drawSymbol()
{
    const int side = style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, this);
    const qreal scale = devicePixelRatioF();
    QPixmap pixmap(QSize(side, side) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = palette().color(QPalette::ButtonText);
    const qreal unit = side / 8.0;
    if (symbol_ == PAUSE) {
        painter.fillRect(QRectF(2 * unit, unit, 1.5 * unit, 6 * unit), colour);
        painter.fillRect(QRectF(4.5 * unit, unit, 1.5 * unit, 6 * unit), colour);
    } else {
        // From the start: the bar stands where playing begins, and the
        // triangle moves right to make room for it.
        const qreal left = symbol_ == RESTART ? 3 * unit : 2 * unit;
        if (symbol_ == RESTART)
            painter.fillRect(QRectF(1.25 * unit, unit, 1.25 * unit, 6 * unit), colour);
        QPainterPath triangle;
        triangle.moveTo(left, unit);
        triangle.lineTo(7 * unit, 4 * unit);
        triangle.lineTo(left, 7 * unit);
        triangle.closeSubpath();
        painter.fillPath(triangle, colour);
    }
    painter.end();
    setIcon(QIcon(pixmap));
    setIconSize(QSize(side, side));
}

SeekBar::SeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // Room to aim at a position even beside a tiny picture.
    setMinimumWidth(WINDOW_SEEK_BAR_MIN_WIDTH);
    setFocusPolicy(Qt::NoFocus);
    // An empty range means there is nothing to seek in, and mousePressEvent makes no jump until a
    // real range is set.
    setRange(0, 0);
    // sliderMoved comes with a drag and not from setValue on a released handle, so code can move
    // the bar along without causing a seek.
    connect(this, &QSlider::sliderMoved, this, &SeekBar::seekTo);
}

void SeekBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint())) {
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            // Handle positions are measured at its left edge, so the travel is the groove less one
            // handle and the click is shifted by half a handle to centre it. With a groove of 200
            // from x 0 and a handle of 20, a click at 100 gives 90 of 180, the middle of the
            // range.
            const int span = groove.width() - handle.width();
            const int at = event->position().toPoint().x() - groove.x() - handle.width() / 2;
            const int value = QStyle::sliderValueFromPosition(minimum(), maximum(), at, std::max(span, 1),
                                                              option.upsideDown);
            setValue(value);
            // Emitted by hand, since setValue before the press is handled sends no sliderMoved.
            emit seekTo(value);
        }
    }
    // The handle is under the pointer now: a drag goes on from here.
    QSlider::mousePressEvent(event);
}

TextLine::TextLine(const QString& text, QWidget* parent, int preferredChars)
    : QLabel(parent), preferredChars_(preferredChars)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

QSize TextLine::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return { fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() + 2 * margin(),
             fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin() };
}

QSize TextLine::sizeHint() const
{
    const QSize least = minimumSizeHint();
    // Rounded up: a width rounded down would cut the whole text.
    const int whole = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(oneLineText(text()))));
    const int textWidth = std::min(whole, preferredChars_ * fontMetrics().averageCharWidth());
    // The least width holds an ellipsis already.
    return { least.width() + std::max(0, textWidth - fontMetrics().horizontalAdvance(QChar(0x2026))), least.height() };
}

// A path may hold line breaks and other controls.
QString oneLineText(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text;
}

QString TextLine::shownText() const
{
    return fontMetrics().elidedText(oneLineText(text()), Qt::ElideMiddle, contentsRect().width() - 2 * margin());
}

void TextLine::paintEvent(QPaintEvent* event)
{
    // Calls QFrame's painting and not QLabel's, which would draw the whole text under the
    // shortened one.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect room = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

} // namespace zoetra
