#include "gui/playlist.h"

#include <algorithm>
#include <utility>

namespace zoetra {

PlaylistStep nextPlaylistStep(const PlaylistState& state, PlaylistEvent event)
{
    if (state.files == 0)
        return { PlaylistAction::HOLD, 0, 0 };
    const std::size_t current = std::min(state.current, state.files - 1);
    const std::size_t next = (current + 1) % state.files;
    const PlaylistStep hold { PlaylistAction::HOLD, current, state.failuresInARow };
    switch (event) {
    case PlaylistEvent::OPENED:
        return { PlaylistAction::HOLD, current, 0 };
    case PlaylistEvent::PASS_ENDED:
        return state.files == 1 ? hold : PlaylistStep { PlaylistAction::PLAY, next, state.failuresInARow };
    case PlaylistEvent::OPEN_FAILED: {
        const std::size_t failures = state.failuresInARow + 1;
        if (failures >= state.files)
            return { PlaylistAction::STOP, current, failures };
        return { PlaylistAction::PLAY_AFTER_WAIT, next, failures };
    }
    case PlaylistEvent::NEXT:
        return state.files == 1 ? hold : PlaylistStep { PlaylistAction::PLAY, next, 0 };
    case PlaylistEvent::PREVIOUS:
        return state.files == 1 ? hold
                                : PlaylistStep { PlaylistAction::PLAY, (current + state.files - 1) % state.files, 0 };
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
    const PlaylistStep step = nextPlaylistStep({ paths_.size(), current_, failuresInARow_ }, event);
    current_ = step.index;
    failuresInARow_ = step.failuresInARow;
    return step;
}

} // namespace zoetra
