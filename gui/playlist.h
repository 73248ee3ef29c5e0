// The list of files given on the command line and which of them plays: a
// pure rule for what comes next (nextPlaylistStep, any thread) and the list
// that follows it (Playlist, GUI thread only). The caller opens the files and
// times the wait after a failure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zoetra {

enum class PlaylistEvent {
    OPENED,      // the current file opened
    PASS_ENDED,  // a pass of the current file ended, and it does not loop
    OPEN_FAILED, // the current file did not open
    WAIT_ENDED,  // the wait after the current file failed is over
    NEXT,        // the user asked for the next file
    PREVIOUS,    // the user asked for the one before
};

enum class PlaylistAction {
    PLAY, // open the file at index now
    WAIT, // the current file failed: let its reason show, then send WAIT_ENDED
    HOLD, // nothing changes: the current file stays as it is
    STOP, // the list goes no further: every file failed in a row, or its end
};

struct PlaylistState {
    std::size_t files = 0;
    std::size_t current = 0;        // past the end counts as the last file
    std::size_t failuresInARow = 0; // files that failed to open since one opened
    bool forward = true;            // the way the user last moved; passes go forward
    bool repeat = false;            // passes and failures wrap from one end to the other
};

struct PlaylistStep {
    PlaylistAction action;
    std::size_t index;          // the file to play; the current one for the others
    std::size_t failuresInARow; // the count from now on
    bool forward;               // the way from now on

    friend bool operator==(const PlaylistStep&, const PlaylistStep&) = default;
};

// The user's next and previous wrap round the list, start the count of
// failures again, set the way on, and hold with a single file. A pass goes
// forward to the next file and stops after the last one unless the list
// repeats; a single file holds. The first failure of a run waits, so that
// its reason can be read; going on past it, and past every later failure at
// once, follows the way, stopping at the end of the list unless it repeats.
// When every file of the list failed in a row it stops. A file that opens
// starts the count again. An empty list holds.
[[nodiscard]] PlaylistStep nextPlaylistStep(const PlaylistState& state, PlaylistEvent event);

class Playlist {
public:
    explicit Playlist(std::vector<std::string> paths = {});

    [[nodiscard]] std::size_t size() const { return paths_.size(); }
    [[nodiscard]] std::size_t currentIndex() const { return current_; }
    [[nodiscard]] std::size_t failuresInARow() const { return failuresInARow_; }
    [[nodiscard]] bool forward() const { return forward_; }
    [[nodiscard]] bool repeat() const { return repeat_; }
    void setRepeat(bool repeat) { repeat_ = repeat; }
    // The file that plays or is about to; null for an empty list. Valid until
    // the list changes.
    [[nodiscard]] const std::string* currentPath() const;

    // Takes the step the event calls for and returns it: after PLAY the
    // current file is the one to open.
    PlaylistStep apply(PlaylistEvent event);

private:
    std::vector<std::string> paths_;
    std::size_t current_ = 0;
    std::size_t failuresInARow_ = 0;
    bool forward_ = true;
    bool repeat_ = false;
};

} // namespace zoetra
