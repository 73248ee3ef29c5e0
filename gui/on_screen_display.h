// The on-screen display: a short text over the top left of the picture for
// a moment after a change (a seek, the volume, a view choice), and a pause
// symbol beside it that stays while playback is paused. GUI thread only; it
// belongs to the widget it is drawn over, whose size it follows.
#pragma once

#include <QTimer>
#include <QWidget>

namespace zoetra {

// How long a text stays over the picture.
constexpr int OSD_MESSAGE_MS = 1500;
// The text's height is a part of the picture area's height, within these
// bounds, in pixels.
constexpr int OSD_FONT_PART = 20;
constexpr int OSD_MIN_FONT_PX = 11;
constexpr int OSD_MAX_FONT_PX = 48;

// A widget only as large as what it shows, hidden when it shows nothing, so
// that a change repaints no more of the picture than its box covers. It
// takes no mouse events: clicks and moves reach the widget below. Text is
// drawn as written, never read as markup.
class OnScreenDisplay final : public QWidget {
public:
    explicit OnScreenDisplay(QWidget* parent);

    // Shows text for OSD_MESSAGE_MS (or the duration set), from now on.
    void showMessage(const QString& text);
    // Changes the text shown without giving it more time; nothing when no
    // text is shown.
    void replaceMessage(const QString& text);
    void setPaused(bool paused);
    void setMessageDuration(int milliseconds) { messageTimer_.setInterval(milliseconds); }

    // The text shown now, whole; empty when none is.
    [[nodiscard]] const QString& message() const { return message_; }
    // The text as drawn: on one line, cut to the width there is.
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] bool paused() const { return paused_; }
    [[nodiscard]] const QTimer& messageTimer() const { return messageTimer_; }
    // The text's height in pixels for the area it is drawn over now.
    [[nodiscard]] int fontPixels() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes, places and shows or hides the box for what there is to show.
    void relayout();
    [[nodiscard]] QFont displayFont() const;
    [[nodiscard]] int padding() const;
    [[nodiscard]] int symbolWidth() const;

    QString message_;
    bool paused_ = false;
    QTimer messageTimer_;
};

} // namespace zoetra
