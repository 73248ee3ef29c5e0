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
    NEXT,        // the user asked for the next file
    PREVIOUS,    // the user asked for the one before
};

enum class PlaylistAction {
    PLAY,            // open the file at index now
    PLAY_AFTER_WAIT, // open it once the failure wait is over
    HOLD,            // nothing changes: the current file stays as it is
    STOP,            // every file failed in a row: try none
};

struct PlaylistState {
    std::size_t files = 0;
    std::size_t current = 0;        // past the end counts as the last file
    std::size_t failuresInARow = 0; // files that failed to open since one opened
};

struct PlaylistStep {
    PlaylistAction action;
    std::size_t index;          // the file to play; the current one for HOLD and STOP
    std::size_t failuresInARow; // the count from now on

    friend bool operator==(const PlaylistStep&, const PlaylistStep&) = default;
};

// Passes and the user's steps wrap round the list and hold with a single
// file. A failure goes on to the next file after the wait, unless that makes
// every file of the list failed in a row. A file that opens and a step the
// user asks for start the count of failures again. An empty list holds.
[[nodiscard]] PlaylistStep nextPlaylistStep(const PlaylistState& state, PlaylistEvent event);

class Playlist {
public:
    explicit Playlist(std::vector<std::string> paths = {});

    [[nodiscard]] std::size_t size() const { return paths_.size(); }
    [[nodiscard]] std::size_t currentIndex() const { return current_; }
    [[nodiscard]] std::size_t failuresInARow() const { return failuresInARow_; }
    // The file that plays or is about to; null for an empty list. Valid until
    // the list changes.
    [[nodiscard]] const std::string* currentPath() const;

    // Takes the step the event calls for and returns it: after PLAY or
    // PLAY_AFTER_WAIT the current file is the one to open.
    PlaylistStep apply(PlaylistEvent event);

private:
    std::vector<std::string> paths_;
    std::size_t current_ = 0;
    std::size_t failuresInARow_ = 0;
};

} // namespace zoetra
