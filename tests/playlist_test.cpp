/*
 * Checks what a playlist does after each playback event: play a file, wait, hold or stop. The
 * table test gives nextPlaylistStep a complete state and one event per row, so its rows stand
 * alone and can be reordered. The walk after it feeds a single Playlist a sequence of events, so
 * there a row starts from the state the row before left, and moving one changes what the later
 * ones must expect. The last two tests cover the repeat switch and the list without files.
 */
#include "gui/playlist.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zoetra {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the step's own
// namespace; inside the unnamed namespace below it would not be found.
void PrintTo(const PlaylistStep& step, std::ostream* out)
{
    // Indexed by the action's numeric value, so the strings have to follow the order of the
    // enumerators, and a new action needs its string here or the index runs past the end.
    static const char* const ACTIONS[] = { "PLAY", "WAIT", "HOLD", "STOP" };
    *out << ACTIONS[static_cast<int>(step.action)] << " index " << step.index << ", failures "
         << step.failuresInARow << (step.forward ? ", forward" : ", backward");
}

namespace {

using Action = PlaylistAction;
using Event = PlaylistEvent;

// Names for the bare bools in the rows below. FWD and REPEAT are both true, so the compiler does
// not notice when the two are swapped in a row.
constexpr bool FWD = true;
constexpr bool BACK = false;
constexpr bool REPEAT = true;
constexpr bool ONCE = false;

// The rows pin down how the failure count steers the list. The first failure of a run waits, a
// later one moves on at once, and a count that reaches the number of files stops even a repeating
// list: three files with two failures become three, so STOP. Moving by NEXT or PREVIOUS clears the
// count and sets the direction, and wraps round whether or not the list repeats.
TEST(PlaylistRule, WhatComesNext)
{
    struct Case {
        const char* name;
        // Filled by position, so a new or moved field in PlaylistState shifts the meaning of the
        // rows. The index may lie outside the list: 7 with three files is taken as 2, and a
        // repeating list then wraps to 0.
        PlaylistState state; // files, current, failures in a row, way, repeat
        Event event;
        // The index is the file that is current after the event, and the failures already include
        // the one just reported: a state with 1 failure expects 2 after OPEN_FAILED.
        PlaylistStep expected;
    } cases[] = {
        { "an opened file resets the failures", { 3, 1, 2, BACK, ONCE }, Event::OPENED,
          { Action::HOLD, 1, 0, BACK } },

        { "a pass of the only file holds its last frame", { 1, 0, 0, FWD, ONCE }, Event::PASS_ENDED,
          { Action::HOLD, 0, 0, FWD } },
        { "a pass goes on to the next file", { 3, 0, 0, FWD, ONCE }, Event::PASS_ENDED,
          { Action::PLAY, 1, 0, FWD } },
        { "a pass goes forward after the user went back", { 3, 1, 0, BACK, ONCE }, Event::PASS_ENDED,
          { Action::PLAY, 2, 0, FWD } },
        { "a pass of the last file stops the list", { 3, 2, 0, FWD, ONCE }, Event::PASS_ENDED,
          { Action::STOP, 2, 0, FWD } },
        { "a pass of the last file wraps round when the list repeats", { 3, 2, 0, FWD, REPEAT },
          Event::PASS_ENDED, { Action::PLAY, 0, 0, FWD } },

        { "the only file fails: stop", { 1, 0, 0, FWD, ONCE }, Event::OPEN_FAILED, { Action::STOP, 0, 1, FWD } },
        { "the first failure of a run waits on the failed file", { 3, 1, 0, FWD, ONCE }, Event::OPEN_FAILED,
          { Action::WAIT, 1, 1, FWD } },
        { "the wait over, the next file", { 3, 1, 1, FWD, ONCE }, Event::WAIT_ENDED, { Action::PLAY, 2, 1, FWD } },
        { "the wait over after going back, the one before", { 3, 1, 1, BACK, ONCE }, Event::WAIT_ENDED,
          { Action::PLAY, 0, 1, BACK } },
        { "the wait over on the last file stops the list", { 3, 2, 1, FWD, ONCE }, Event::WAIT_ENDED,
          { Action::STOP, 2, 1, FWD } },
        { "the wait over on the first going back stops the list", { 3, 0, 1, BACK, ONCE }, Event::WAIT_ENDED,
          { Action::STOP, 0, 1, BACK } },
        { "the wait over on the last file wraps round when the list repeats", { 3, 2, 1, FWD, REPEAT },
          Event::WAIT_ENDED, { Action::PLAY, 0, 1, FWD } },
        { "the wait over on the first going back wraps when the list repeats", { 3, 0, 1, BACK, REPEAT },
          Event::WAIT_ENDED, { Action::PLAY, 2, 1, BACK } },
        { "a later failure of the run goes on at once", { 4, 1, 1, FWD, ONCE }, Event::OPEN_FAILED,
          { Action::PLAY, 2, 2, FWD } },
        { "a later failure going back goes on back at once", { 4, 2, 1, BACK, ONCE }, Event::OPEN_FAILED,
          { Action::PLAY, 1, 2, BACK } },
        { "a later failure at the end of the list stops", { 4, 3, 2, FWD, ONCE }, Event::OPEN_FAILED,
          { Action::STOP, 3, 3, FWD } },
        { "every one of three failed in a row: stop", { 3, 2, 2, FWD, REPEAT }, Event::OPEN_FAILED,
          { Action::STOP, 2, 3, FWD } },
        { "both of two failed: stop", { 2, 1, 1, FWD, REPEAT }, Event::OPEN_FAILED, { Action::STOP, 1, 2, FWD } },
        { "failing again after a stop stops", { 2, 1, 2, FWD, REPEAT }, Event::OPEN_FAILED,
          { Action::STOP, 1, 3, FWD } },

        { "next with one file holds", { 1, 0, 0, BACK, ONCE }, Event::NEXT, { Action::HOLD, 0, 0, BACK } },
        { "next", { 3, 0, 0, FWD, ONCE }, Event::NEXT, { Action::PLAY, 1, 0, FWD } },
        { "next from the last wraps round, the list repeating or not", { 3, 2, 0, FWD, ONCE }, Event::NEXT,
          { Action::PLAY, 0, 0, FWD } },
        { "next from a failed file is the one after it", { 4, 1, 1, BACK, ONCE }, Event::NEXT,
          { Action::PLAY, 2, 0, FWD } },
        { "next after a stop tries again", { 3, 2, 3, FWD, ONCE }, Event::NEXT, { Action::PLAY, 0, 0, FWD } },
        { "previous with one file holds, failed or not", { 1, 0, 1, FWD, ONCE }, Event::PREVIOUS,
          { Action::HOLD, 0, 1, FWD } },
        { "previous from the first wraps round", { 3, 0, 0, FWD, ONCE }, Event::PREVIOUS,
          { Action::PLAY, 2, 0, BACK } },
        { "previous from a failed file is the one before it", { 4, 1, 1, FWD, ONCE }, Event::PREVIOUS,
          { Action::PLAY, 0, 0, BACK } },

        { "an empty list holds a pass", { 0, 0, 0, FWD, ONCE }, Event::PASS_ENDED, { Action::HOLD, 0, 0, FWD } },
        { "an empty list holds a failure", { 0, 0, 0, FWD, ONCE }, Event::OPEN_FAILED,
          { Action::HOLD, 0, 0, FWD } },
        { "an empty list holds the end of a wait", { 0, 0, 0, FWD, REPEAT }, Event::WAIT_ENDED,
          { Action::HOLD, 0, 0, FWD } },
        { "an empty list holds next", { 0, 0, 0, FWD, ONCE }, Event::NEXT, { Action::HOLD, 0, 0, FWD } },
        { "a current index past the end counts as the last", { 3, 7, 0, FWD, REPEAT }, Event::PASS_ENDED,
          { Action::PLAY, 0, 0, FWD } },
    };
    for (const Case& c : cases) {
        // The rows share one EXPECT line, so without the trace a failure would not tell which row
        // it came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nextPlaylistStep(c.state, c.event), c.expected);
    }
}

// Fruit, missing, callnow, Maku: the user's steps from a file that failed
// while its reason shows, and a run of failures going the user's way.
TEST(Playlist, FollowsTheRuleThroughAList)
{
    // The names need no files behind them, because the events below say whether a file opened or
    // failed.
    Playlist playlist({ "Fruit", "missing", "callnow", "Maku" });
    ASSERT_NE(playlist.currentPath(), nullptr);
    EXPECT_EQ(*playlist.currentPath(), "Fruit");

    // After a stop the list stays usable: WAIT_ENDED on index 0 going back gives STOP, and the
    // NEXT that follows plays index 1 with the count at 0 again. Later the wait keeps the count at
    // 1 while moving to index 2, so the failure there is the second of its run and goes straight
    // on to index 3.
    struct Step {
        Event event;
        PlaylistStep expected;
        const char* path; // current afterwards
    } steps[] = {
        { Event::OPENED, { Action::HOLD, 0, 0, FWD }, "Fruit" },
        { Event::PASS_ENDED, { Action::PLAY, 1, 0, FWD }, "missing" },
        { Event::OPEN_FAILED, { Action::WAIT, 1, 1, FWD }, "missing" },
        { Event::NEXT, { Action::PLAY, 2, 0, FWD }, "callnow" },
        { Event::OPENED, { Action::HOLD, 2, 0, FWD }, "callnow" },
        { Event::PREVIOUS, { Action::PLAY, 1, 0, BACK }, "missing" },
        { Event::OPEN_FAILED, { Action::WAIT, 1, 1, BACK }, "missing" },
        { Event::PREVIOUS, { Action::PLAY, 0, 0, BACK }, "Fruit" },
        { Event::OPEN_FAILED, { Action::WAIT, 0, 1, BACK }, "Fruit" },
        { Event::WAIT_ENDED, { Action::STOP, 0, 1, BACK }, "Fruit" },
        { Event::NEXT, { Action::PLAY, 1, 0, FWD }, "missing" },
        { Event::OPEN_FAILED, { Action::WAIT, 1, 1, FWD }, "missing" },
        { Event::WAIT_ENDED, { Action::PLAY, 2, 1, FWD }, "callnow" },
        { Event::OPEN_FAILED, { Action::PLAY, 3, 2, FWD }, "Maku" },
        { Event::OPENED, { Action::HOLD, 3, 0, FWD }, "Maku" },
        { Event::PASS_ENDED, { Action::STOP, 3, 0, FWD }, "Maku" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        // Has to come before the checks below, since apply moves the list and they read the state
        // it leaves.
        EXPECT_EQ(playlist.apply(step.event), step.expected);
        // The step that apply returns and the state that the list keeps must agree, so the same
        // expected values are compared with both.
        EXPECT_EQ(playlist.currentIndex(), step.expected.index);
        EXPECT_EQ(playlist.failuresInARow(), step.expected.failuresInARow);
        EXPECT_EQ(playlist.forward(), step.expected.forward);
        // Stops the test on null, as the next line dereferences the path.
        ASSERT_NE(playlist.currentPath(), nullptr);
        EXPECT_EQ(*playlist.currentPath(), step.path);
    }
}

TEST(Playlist, RepeatsOnlyWhenAskedTo)
{
    Playlist playlist({ "a", "b" });
    EXPECT_FALSE(playlist.repeat());
    // The parentheses round the expected step are needed: the preprocessor does not group by
    // braces and would split the macro's arguments at the commas.
    EXPECT_EQ(playlist.apply(Event::NEXT), (PlaylistStep { Action::PLAY, 1, 0, FWD }));
    EXPECT_EQ(playlist.apply(Event::PASS_ENDED), (PlaylistStep { Action::STOP, 1, 0, FWD }));
    // Takes effect on the next event without a reset. The stop left index 1 current, so the same
    // PASS_ENDED that stopped before now wraps to 0.
    playlist.setRepeat(true);
    EXPECT_EQ(playlist.apply(Event::PASS_ENDED), (PlaylistStep { Action::PLAY, 0, 0, FWD }));
}

TEST(Playlist, AnEmptyListHasNoFileAndHolds)
{
    Playlist playlist;
    EXPECT_EQ(playlist.size(), 0u);
    EXPECT_EQ(playlist.currentPath(), nullptr);
    // The step says index 0 although there is no file 0, so a null path, not the index, tells that
    // the list is empty.
    EXPECT_EQ(playlist.apply(Event::NEXT), (PlaylistStep { Action::HOLD, 0, 0, FWD }));
    EXPECT_EQ(playlist.currentPath(), nullptr);
}

} // namespace
} // namespace zoetra
