/*
 * Draws a small box over its parent's top left corner with a pause symbol, a short message, or
 * both. Setters store the state and call relayout, which hides the box when there is nothing to
 * show and otherwise sizes it to its content. Sizes derive from the parent's height, so relayout
 * also runs when the parent is resized. paintEvent measures with the same helpers as relayout, and
 * the two must stay in step.
 */
#include "gui/on_screen_display.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

#include "gui/controls.h"

namespace zoetra {

namespace {

// Readable on any picture: light text on a dark box that lets the picture
// show through a little.
constexpr QColor BOX_COLOUR(0, 0, 0, 170);
constexpr QColor TEXT_COLOUR(255, 255, 255);

} // namespace

OnScreenDisplay::OnScreenDisplay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    messageTimer_.setSingleShot(true);
    messageTimer_.setInterval(OSD_MESSAGE_MS);
    // Drops the message only: if playback is paused, relayout shrinks the box to the symbol.
    connect(&messageTimer_, &QTimer::timeout, this, [this] {
        message_.clear();
        relayout();
    });
    if (parent)
        parent->installEventFilter(this);
    // A child hidden explicitly does not appear along with its parent; relayout shows it when
    // there is something to say.
    hide();
}

// Starting a running timer again gives the new message its full time.
void OnScreenDisplay::showMessage(const QString& text)
{
    message_ = text;
    messageTimer_.start();
    relayout();
}

// Changes the text of a message still on screen without extending its time; once it has expired,
// nothing appears.
void OnScreenDisplay::replaceMessage(const QString& text)
{
    if (message_.isEmpty() || text == message_)
        return;
    message_ = text;
    relayout();
}

void OnScreenDisplay::setPaused(bool paused)
{
    if (paused == paused_)
        return;
    paused_ = paused;
    relayout();
}

int OnScreenDisplay::fontPixels() const
{
    const int areaHeight = parentWidget() ? parentWidget()->contentsRect().height() : 0;
    // Without a parent the height is 0, which gives the smallest size.
    return std::clamp(areaHeight / OSD_FONT_PART, OSD_MIN_FONT_PX, OSD_MAX_FONT_PX);
}

QFont OnScreenDisplay::displayFont() const
{
    QFont shown = font();
    shown.setPixelSize(fontPixels());
    shown.setWeight(QFont::DemiBold);
    return shown;
}

int OnScreenDisplay::padding() const
{
    // Two fifths of the font size, at least 3: 20 pixels give 8.
    return std::max(3, fontPixels() * 2 / 5);
}

// Two bars, as high as the text's capitals are.
int OnScreenDisplay::symbolWidth() const
{
    return paused_ ? QFontMetrics(displayFont()).capHeight() : 0;
}

QString OnScreenDisplay::shownText() const
{
    if (message_.isEmpty())
        return {};
    const QRect area = parentWidget() ? parentWidget()->contentsRect() : QRect();
    const int symbol = paused_ ? symbolWidth() + padding() : 0;
    // The box keeps a margin of a padding and a half on either side.
    const int room = area.width() - 5 * padding() - symbol;
    return QFontMetrics(displayFont()).elidedText(oneLineText(message_), Qt::ElideRight, std::max(room, 0));
}

void OnScreenDisplay::relayout()
{
    if (message_.isEmpty() && !paused_) {
        hide();
        return;
    }
    const QFontMetrics metrics(displayFont());
    const int pad = padding();
    const QString text = shownText();
    const int textWidth = text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
    // The gap is needed only between symbol and text, not beside a lone symbol.
    const int gap = paused_ && textWidth > 0 ? pad : 0;
    const QRect area = parentWidget() ? parentWidget()->contentsRect() : QRect();
    const int margin = pad * 3 / 2;
    setGeometry(QRect(area.left() + margin, area.top() + margin, 2 * pad + symbolWidth() + gap + textWidth,
                      2 * pad + metrics.height()));
    update();
    show();
    raise();
}

void OnScreenDisplay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int pad = padding();
    painter.setPen(Qt::NoPen);
    painter.setBrush(BOX_COLOUR);
    painter.drawRoundedRect(QRectF(rect()), pad, pad);
    const QFont shown = displayFont();
    const QFontMetrics metrics(shown);
    int left = pad;
    if (paused_) {
        const int side = symbolWidth();
        // The text's baseline lies at pad plus ascent; going up by the capitals' height aligns the
        // bars with them.
        const qreal top = pad + metrics.ascent() - metrics.capHeight();
        // Two bars of 0.35 leave 0.3 of the side between them: 7, 6 and 7 pixels for a side of 20.
        const qreal bar = side * 0.35;
        painter.fillRect(QRectF(left, top, bar, side), TEXT_COLOUR);
        painter.fillRect(QRectF(left + side - bar, top, bar, side), TEXT_COLOUR);
        left += side + pad;
    }
    const QString text = shownText();
    if (text.isEmpty())
        return;
    painter.setFont(shown);
    painter.setPen(TEXT_COLOUR);
    // A QString drawn by the painter is never read as markup.
    painter.drawText(QPoint(left, pad + metrics.ascent()), text);
}

bool OnScreenDisplay::eventFilter(QObject* watched, QEvent* event)
{
    // isHidden is about this widget's own state, so the box is also kept up to date while just the
    // parent is out of sight.
    if (watched == parentWidget() && !isHidden()
        && (event->type() == QEvent::Resize || event->type() == QEvent::ContentsRectChange))
        relayout();
    return QWidget::eventFilter(watched, event);
}

} // namespace zoetra
