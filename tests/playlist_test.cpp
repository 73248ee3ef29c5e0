#include "gui/playlist.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zoetra {

void PrintTo(const PlaylistStep& step, std::ostream* out)
{
    static const char* const ACTIONS[] = { "PLAY", "PLAY_AFTER_WAIT", "HOLD", "STOP" };
    *out << ACTIONS[static_cast<int>(step.action)] << " index " << step.index << ", failures "
         << step.failuresInARow;
}

namespace {

using Action = PlaylistAction;
using Event = PlaylistEvent;

TEST(PlaylistRule, WhatComesNext)
{
    struct Case {
        const char* name;
        PlaylistState state; // files, current, failures in a row
        Event event;
        PlaylistStep expected;
    } cases[] = {
        { "an opened file resets the failures", { 3, 1, 2 }, Event::OPENED, { Action::HOLD, 1, 0 } },

        { "a pass of the only file holds its last frame", { 1, 0, 0 }, Event::PASS_ENDED, { Action::HOLD, 0, 0 } },
        { "a pass goes on to the next file", { 3, 0, 0 }, Event::PASS_ENDED, { Action::PLAY, 1, 0 } },
        { "a pass of the last file wraps round", { 3, 2, 0 }, Event::PASS_ENDED, { Action::PLAY, 0, 0 } },

        { "the only file fails: stop", { 1, 0, 0 }, Event::OPEN_FAILED, { Action::STOP, 0, 1 } },
        { "a failure waits, then the next", { 3, 0, 0 }, Event::OPEN_FAILED, { Action::PLAY_AFTER_WAIT, 1, 1 } },
        { "a failure of the last file wraps round", { 3, 2, 0 }, Event::OPEN_FAILED,
          { Action::PLAY_AFTER_WAIT, 0, 1 } },
        { "a second failure in a row of three goes on", { 3, 1, 1 }, Event::OPEN_FAILED,
          { Action::PLAY_AFTER_WAIT, 2, 2 } },
        { "every one of three failed in a row: stop", { 3, 2, 2 }, Event::OPEN_FAILED, { Action::STOP, 2, 3 } },
        { "both of two failed: stop", { 2, 1, 1 }, Event::OPEN_FAILED, { Action::STOP, 1, 2 } },
        { "failing again after a stop stops", { 2, 1, 2 }, Event::OPEN_FAILED, { Action::STOP, 1, 3 } },

        { "next with one file holds", { 1, 0, 0 }, Event::NEXT, { Action::HOLD, 0, 0 } },
        { "next", { 3, 0, 0 }, Event::NEXT, { Action::PLAY, 1, 0 } },
        { "next from the last wraps round", { 3, 2, 0 }, Event::NEXT, { Action::PLAY, 0, 0 } },
        { "next starts the failures over", { 3, 0, 2 }, Event::NEXT, { Action::PLAY, 1, 0 } },
        { "next after a stop tries again", { 3, 2, 3 }, Event::NEXT, { Action::PLAY, 0, 0 } },
        { "previous with one file holds, failed or not", { 1, 0, 1 }, Event::PREVIOUS, { Action::HOLD, 0, 1 } },
        { "previous from the first wraps round", { 3, 0, 0 }, Event::PREVIOUS, { Action::PLAY, 2, 0 } },
        { "previous starts the failures over", { 3, 2, 1 }, Event::PREVIOUS, { Action::PLAY, 1, 0 } },

        { "an empty list holds a pass", { 0, 0, 0 }, Event::PASS_ENDED, { Action::HOLD, 0, 0 } },
        { "an empty list holds a failure", { 0, 0, 0 }, Event::OPEN_FAILED, { Action::HOLD, 0, 0 } },
        { "an empty list holds next", { 0, 0, 0 }, Event::NEXT, { Action::HOLD, 0, 0 } },
        { "a current index past the end counts as the last", { 3, 7, 0 }, Event::PASS_ENDED,
          { Action::PLAY, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextPlaylistStep(c.state, c.event), c.expected);
    }
}

TEST(Playlist, FollowsTheRuleThroughAList)
{
    Playlist playlist({ "a", "b", "c" });
    ASSERT_NE(playlist.currentPath(), nullptr);
    EXPECT_EQ(*playlist.currentPath(), "a");

    struct Step {
        Event event;
        PlaylistStep expected;
        const char* path; // current afterwards
    } steps[] = {
        { Event::OPEN_FAILED, { Action::PLAY_AFTER_WAIT, 1, 1 }, "b" },
        { Event::OPENED, { Action::HOLD, 1, 0 }, "b" },
        { Event::PASS_ENDED, { Action::PLAY, 2, 0 }, "c" },
        { Event::OPEN_FAILED, { Action::PLAY_AFTER_WAIT, 0, 1 }, "a" },
        { Event::OPEN_FAILED, { Action::PLAY_AFTER_WAIT, 1, 2 }, "b" },
        { Event::OPEN_FAILED, { Action::STOP, 1, 3 }, "b" },
        { Event::PREVIOUS, { Action::PLAY, 0, 0 }, "a" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        EXPECT_EQ(playlist.apply(step.event), step.expected);
        EXPECT_EQ(playlist.currentIndex(), step.expected.index);
        EXPECT_EQ(playlist.failuresInARow(), step.expected.failuresInARow);
        ASSERT_NE(playlist.currentPath(), nullptr);
        EXPECT_EQ(*playlist.currentPath(), step.path);
    }
}

TEST(Playlist, AnEmptyListHasNoFileAndHolds)
{
    Playlist playlist;
    EXPECT_EQ(playlist.size(), 0u);
    EXPECT_EQ(playlist.currentPath(), nullptr);
    EXPECT_EQ(playlist.apply(Event::NEXT), (PlaylistStep { Action::HOLD, 0, 0 }));
    EXPECT_EQ(playlist.currentPath(), nullptr);
}

} // namespace
} // namespace zoetra
