/*
 * Decides which file of a list plays after each event. nextPlaylistStep holds the whole rule and
 * changes nothing itself; Playlist::apply feeds it the members and stores the index, failure count
 * and direction it returns. The caller carries out the step and reports the outcome as the next
 * event, which closes the loop.
 */
#include "gui/playlist.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zoetra {

namespace {

// The file beside current the way given; none past an end that does not wrap.
std::optional<std::size_t> beside(std::size_t files, std::size_t current, bool forward, bool wrap)
{
    if (forward) {
        if (current + 1 < files)
            return current + 1;
        return wrap ? std::optional<std::size_t>(0) : std::nullopt;
    }
    // Tested before subtracting, since the index is unsigned and 0 - 1 would become a huge number.
    if (current > 0)
        return current - 1;
    return wrap ? std::optional<std::size_t>(files - 1) : std::nullopt;
}

} // namespace

PlaylistStep nextPlaylistStep(const PlaylistState& state, PlaylistEvent event)
{
    if (state.files == 0)
        return { PlaylistAction::HOLD, 0, 0, state.forward };
    // Relies on the empty list having returned above, as files - 1 would wrap at 0. An index of 7
    // in a list of 3 becomes 2.
    const std::size_t current = std::min(state.current, state.files - 1);
    const PlaylistStep hold { PlaylistAction::HOLD, current, state.failuresInARow, state.forward };
    // Past a failed file, the way the user last moved.
    const auto goOn = [&](std::size_t failures) {
        // Uses the stored direction, so when Previous lands on a file that fails, the list goes on
        // backwards.
        const std::optional<std::size_t> next = beside(state.files, current, state.forward, state.repeat);
        return next ? PlaylistStep { PlaylistAction::PLAY, *next, failures, state.forward }
                    : PlaylistStep { PlaylistAction::STOP, current, failures, state.forward };
    };
    const auto userStep = [&](bool forward) {
        if (state.files == 1)
            return hold;
        // Wrapping is always on here, whatever repeat says, so beside has a value to dereference:
        // Previous at index 0 of 3 plays 2.
        return PlaylistStep { PlaylistAction::PLAY, *beside(state.files, current, forward, true), 0, forward };
    };
    switch (event) {
    case PlaylistEvent::OPENED:
        return { PlaylistAction::HOLD, current, 0, state.forward };
    case PlaylistEvent::PASS_ENDED: {
        if (state.files == 1)
            return { PlaylistAction::HOLD, current, state.failuresInARow, true };
        const std::optional<std::size_t> next = beside(state.files, current, true, state.repeat);
        // The failure count passes through unchanged; a pass that ends is no proof of a new
        // opening, and OPENED is what clears it.
        return next ? PlaylistStep { PlaylistAction::PLAY, *next, state.failuresInARow, true }
                    : PlaylistStep { PlaylistAction::STOP, current, state.failuresInARow, true };
    }
    case PlaylistEvent::OPEN_FAILED: {
        const std::size_t failures = state.failuresInARow + 1;
        // Comes before the wait, so a single file that fails stops at once. With three files in a
        // row failing, the first waits, the second goes straight on and the third stops.
        if (failures >= state.files)
            return { PlaylistAction::STOP, current, failures, state.forward };
        if (failures == 1)
            return { PlaylistAction::WAIT, current, failures, state.forward };
        return goOn(failures);
    }
    case PlaylistEvent::WAIT_ENDED:
        // The count is kept, so a failure of the next file counts as the second and does not wait
        // again.
        return goOn(state.failuresInARow);
    case PlaylistEvent::NEXT:
        return userStep(true);
    case PlaylistEvent::PREVIOUS:
        return userStep(false);
    }
    return hold;
}

Playlist::Playlist(std::vector<std::string> paths) : paths_(std::move(paths)) {}

const std::string* Playlist::currentPath() const
{
    return paths_.empty() ? nullptr : &paths_[current_];
}

PlaylistStep Playlist::apply(PlaylistEvent event)
{
    // The values are matched to PlaylistState's fields by position, so their order must follow the
    // struct.
    const PlaylistStep step = nextPlaylistStep({ paths_.size(), current_, failuresInARow_, forward_, repeat_ }, event);
    current_ = step.index;
    failuresInARow_ = step.failuresInARow;
    forward_ = step.forward;
    return step;
}

} // namespace zoetra
