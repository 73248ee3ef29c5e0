// The video area: the picture in the window, its playback state (VideoAreaData)
// and the opening of files. GUI thread only, but for the PlayerHost wake-ups,
// which the player thread calls. It owns the animation and the player; the
// catalogue, text line and screen saver are lent and must outlive it.
#pragma once

#include <QFrame>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "player/player.h"

class QLabel;

namespace zoetra {

class Catalog;
class ScreenSaver;

// Method ids, as the queued reports and the buttons deliver them.
constexpr std::uint32_t MM_VideoArea_Load = 0xFECEF000;
constexpr std::uint32_t MM_VideoArea_Command = 0xFECEF001;
constexpr std::uint32_t MM_VideoArea_SetPlaying = 0xFECEF002;
constexpr std::uint32_t MM_VideoArea_Refresh = 0xFECEF003;

// One method call. path is for Load and only read while it runs; value is
// the command word of Command and the state of SetPlaying.
struct VideoAreaMessage {
    constexpr VideoAreaMessage(std::uint32_t method, std::uint32_t argument = 0, std::string_view file = {})
        : methodId(method), value(argument), path(file)
    {
    }

    std::uint32_t methodId;
    std::uint32_t value;
    std::string_view path;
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

    // Runs the method and returns 0; an unknown id does nothing.
    std::uint32_t dispatch(const VideoAreaMessage& message);

    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] QSize sizeHint() const override;

    // Rates that every file loaded from now on plays at in place of its own.
    void setRateOverride(const RateOverride& rateOverride) { rateOverride_ = rateOverride; }

    // The shared state, for the player and for tests that look at it.
    [[nodiscard]] VideoAreaData& data() { return data_; }

    // Player thread.
    void requestRedraw() override;
    void pushSetPlaying(int state) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load(std::string_view path);
    void command(std::uint32_t word);
    void setPlaying(int state);
    void refresh();

    void clearPlaying();
    void stop();
    void showOpenFailure(std::string_view path, const OpenFailure& failure);
    [[nodiscard]] QSize frameExtra() const;

    VideoAreaData data_;
    const Catalog* catalog_;
    QLabel* infoText_;
    ScreenSaver* screenSaver_;
    std::ostream& errors_;
    RateOverride rateOverride_;

    // What the player reported last (1 playing), kept across a hide so that
    // showing the area again takes the screen saver again.
    int reportedPlaying_ = 0;
    // Counts player starts: a report queued by a player that has since been
    // stopped carries an old number and is dropped. Written only while no
    // player runs.
    std::uint32_t generation_ = 0;
    std::atomic<bool> redrawQueued_ { false };
};

} // namespace zoetra
