// The video area: the picture in the window, its playback state (VideoAreaData)
// and the opening of files. GUI thread only, but for the PlayerHost wake-ups,
// which the player thread calls. It owns the animation and the player; the
// catalogue, text line and screen saver are lent and must outlive it.
#pragma once

#include <QFrame>
#include <QImage>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/picture_geometry.h"
#include "gui/wheel_steps.h"
#include "player/player.h"

class QLabel;
class QPainter;

namespace zoetra {

class Catalog;
class ScreenSaver;

// The video area's methods, as the queued reports and the buttons deliver
// them. Their names stand in the namespace as they are; each is of this type
// and no other receiver's, so that a message to the wrong receiver does not
// compile.
enum class VideoAreaMethod : std::uint32_t {
    MM_VideoArea_Load = 0xFECEF000,
    MM_VideoArea_Command = 0xFECEF001,
    MM_VideoArea_SetPlaying = 0xFECEF002,
    MM_VideoArea_Refresh = 0xFECEF003,
};
using enum VideoAreaMethod;

// One method call. path is for Load and only read while it runs; value is
// the command code of Command (its low 16 bits) and the state of SetPlaying;
// argument is the command's argument.
struct VideoAreaMessage {
    constexpr VideoAreaMessage(VideoAreaMethod method, std::uint32_t word = 0, std::string_view file = {},
                               std::int32_t commandArgument = 0)
        : methodId(method), value(word), path(file), argument(commandArgument)
    {
    }

    VideoAreaMethod methodId;
    std::uint32_t value;
    std::string_view path;
    std::int32_t argument;
};

// A copy of the frame on screen, of the picture's own pixels (0x00RRGGBB, rows
// width apart), and the number of its chunk from 0.
struct ShownFrame {
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    std::size_t chunk = 0;
};

class VideoArea final : public QFrame, public PlayerHost {
    Q_OBJECT
public:
    // infoText receives the description line or why a file did not open;
    // errors the English message of a failed open. Either catalog or
    // screenSaver may be null.
    VideoArea(const Catalog* catalog, QLabel* infoText, ScreenSaver* screenSaver, std::ostream& errors,
              QWidget* parent = nullptr);
    ~VideoArea() override;

    // Runs the method and returns 0; a value that names no method does
    // nothing.
    std::uint32_t dispatch(const VideoAreaMessage& message);

    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QSize sizeHint() const override;

    // Rates that every file loaded from now on plays at in place of its own.
    void setRateOverride(const RateOverride& rateOverride) { rateOverride_ = rateOverride; }
    [[nodiscard]] const RateOverride& rateOverride() const { return rateOverride_; }

    // The pixel shape that every file loaded from now on starts with
    // (FROM_FILE unless set), and the one of the file on screen, which a load
    // sets back to the former; setting it repaints. pixelShape is the shape
    // the picture is drawn and sized at: the choice over the file's, SQUARE
    // without a file.
    void setPixelShapeForLoads(PixelShapeChoice choice) { pixelShapeForLoads_ = choice; }
    void setPixelShapeChoice(PixelShapeChoice choice);
    [[nodiscard]] PixelShapeChoice pixelShapeChoice() const { return pixelShapeChoice_; }
    [[nodiscard]] PixelShape pixelShape() const;

    // How the picture fills the area (KEEP unless set) and whether it is
    // scaled bilinearly rather than with sharp pixels (the default). Each
    // repaints.
    void setAspectMode(AspectMode mode);
    [[nodiscard]] AspectMode aspectMode() const { return aspectMode_; }
    void setSmoothScaling(bool smooth);
    [[nodiscard]] bool smoothScaling() const { return smoothScaling_; }

    // Whether a pass starts over at its end, and the sound's gain: for the
    // player that runs and every later one.
    void setLoop(bool loop);
    void setGain(std::int32_t gain);

    // Whether the player that runs said last that it paused (or stopped at
    // the end of a pass); false before its first word and without one.
    [[nodiscard]] bool paused() const { return paused_; }

    // The chunk on screen, none without an animation.
    [[nodiscard]] std::optional<std::size_t> shownChunk() const;
    // Whether the pass ended on its last chunk, with nothing asked of the
    // player since but to pause.
    [[nodiscard]] bool ended() const { return ended_; }
    // The frame on screen; none without one.
    [[nodiscard]] std::optional<ShownFrame> copyShownFrame();

    // The shared state, for the player and for tests that look at it.
    [[nodiscard]] VideoAreaData& data() { return data_; }

    // Player thread.
    void requestRedraw() override;
    void pushSetPlaying(int state) override;
    void endOfPass() override;
    void reportSoundOutput(bool opened) override;

signals:
    // A file was loaded, or did not open (then no animation is attached).
    void loaded();
    // The chunk on screen changed.
    void positionChanged();
    // A pass without loop ended on its last chunk.
    void passEnded();
    // A seek, step or restart was sent: the next positionChanged is where it
    // landed.
    void jumped();
    // paused() changed.
    void pausedChanged(bool paused);
    // The player of a file with sound opened the audio output, or found none
    // and plays without sound.
    void soundOutputReported(bool opened);
    void doubleClicked();
    // The wheel turned by whole steps over the picture: positive away from
    // the user.
    void wheelTurned(int steps);
    // A right click (or the menu key) over the picture, at a place on the
    // screen.
    void contextMenuAsked(const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void load(std::string_view path);
    void command(std::uint32_t word, std::int32_t argument);
    void setPlaying(int state);
    void setPaused(bool paused);
    void refresh();

    // Player thread: has the GUI thread run call later, unless the player
    // that asked has been stopped by then.
    template <typename Call>
    void queueFromPlayer(Call call);
    void clearPlaying();
    void stop();
    void showOpenFailure(std::string_view path, const OpenFailure& failure);
    [[nodiscard]] QSize frameExtra() const;
    // Where a frame of a size goes in the area, and what a new frame
    // repaints: the picture's rows, or the whole area while the picture is
    // not where it was last painted, so that the bars above and below it
    // are painted once, not with every frame.
    [[nodiscard]] QRect pictureTarget(QSize frame) const;
    [[nodiscard]] QRect redrawRect();
    // Sharp pixels written straight into the painter's image within what
    // this paint may change, with no picture in between: only into a raster
    // image of 4-byte pixels at one a device pixel, moved by whole pixels;
    // false, with nothing drawn, otherwise.
    bool drawSharpInPlace(QPainter& painter, const QRect& target, const QImage& picture);
    // The kept picture: picture scaled to size with sharp pixels (at its own
    // size, a copy for the smooth scaling to start from). Null without
    // memory for it.
    [[nodiscard]] const QImage* keepPicture(const QImage& picture, QSize size);
    void prepareTables(QSize from, QSize to);
    static void drawSmooth(QPainter& painter, const QRect& target, const QImage& picture);
    // Fills the bars within region that the window's buffer may not hold
    // black in, and remembers them as black.
    void fillBars(QPainter& painter, const QRegion& region);
    // What may be drawn over the area: its children and the widgets beside
    // it, where they are shown. Each is watched, so that one going away or
    // moving makes the bars be filled again.
    [[nodiscard]] QRegion coveredRegion();

    VideoAreaData data_;
    const Catalog* catalog_;
    QLabel* infoText_;
    ScreenSaver* screenSaver_;
    std::ostream& errors_;
    RateOverride rateOverride_;
    PixelShapeChoice pixelShapeForLoads_ = PixelShapeChoice::FROM_FILE;
    PixelShapeChoice pixelShapeChoice_ = PixelShapeChoice::FROM_FILE;
    AspectMode aspectMode_ = AspectMode::KEEP;
    bool smoothScaling_ = false;

    // The painting's own: the picture's rectangle as last painted, and the
    // kept picture, which lives from frame to frame, with the column and row
    // tables of its sizes.
    QRect paintedTarget_;
    // Bars that this area filled with black in the image painted into last
    // and nothing was drawn over since: a new frame leaves them alone.
    QRegion blackBars_;
    const void* blackSurface_ = nullptr;
    QImage keptPicture_;
    QSize tablesFrom_;
    QSize tablesTo_;
    std::vector<std::int32_t> columns_;
    std::vector<std::int32_t> rows_;

    // What the player reported last (1 playing), kept across a hide so that
    // showing the area again takes the screen saver again.
    int reportedPlaying_ = 0;
    bool ended_ = false;
    // Counts player starts: a report queued by a player that has since been
    // stopped carries an old number and is dropped. Written only while no
    // player runs.
    std::uint32_t generation_ = 0;
    std::atomic<bool> redrawQueued_ { false };
    std::optional<std::size_t> reportedChunk_;
    WheelSteps wheel_;
    bool paused_ = false;
    bool loop_ = true;
    std::int32_t gain_ = DEVICE_FULL_GAIN;
};

} // namespace zoetra
