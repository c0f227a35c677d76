#include <gtest/gtest.h>

#include <vector>

#include "app/app_fixture.h"

namespace vistorra {
namespace {

using testing::AppFixture;
using testing::at;

// The picture folder is empty, so each change is one recount: the view counts the changes.
class RotationTimer : public AppFixture {
public:
    RotationTimer()
    {
        form.ChangeInterval = kOneHourMs;
        form.LastChangeTime = at(10, 0);
    }

    // The front end's timer until the clock reads end: a tick a second while it is enabled,
    // never queued behind a change. Returns the times of the ticks that changed the wallpaper.
    std::vector<LocalTimeMs> runUntil(LocalTimeMs end)
    {
        std::vector<LocalTimeMs> changes;
        while (clock.now() < end) {
            clock.advance(1000);
            if (!form.TimerReloadEnabled) {
                continue;
            }
            const LocalTimeMs tick = clock.now();
            const int before = view.recounts;
            form.TimerReloadTimer();
            if (view.recounts != before) {
                changes.push_back(tick);
            }
        }
        return changes;
    }
    using Times = std::vector<LocalTimeMs>;
};

TEST_F(RotationTimer, ZeroIntervalChangesAtEveryTick)
{
    form.ChangeInterval = 0;
    EXPECT_EQ(runUntil(at(10, 0, 4)), (Times{at(10, 0, 1), at(10, 0, 2), at(10, 0, 3), at(10, 0, 4)}));
}

TEST_F(RotationTimer, ChangesWhenTheIntervalHasJustPassed)
{
    EXPECT_EQ(runUntil(at(10, 59, 59)), Times{});
    EXPECT_EQ(runUntil(at(11, 0, 0)), Times{at(11, 0)});
    EXPECT_EQ(form.LastChangeTime, at(11, 0));
    EXPECT_EQ(runUntil(at(12, 0, 0)), Times{at(12, 0)});
}

TEST_F(RotationTimer, ChangeNowDoesNotMoveTheTimedChange)
{
    runUntil(at(10, 30));
    form.ChangeWallExecute();
    EXPECT_EQ(form.LastChangeTime, at(10, 0));
    EXPECT_EQ(runUntil(at(11, 30)), Times{at(11, 0)});
}

TEST_F(RotationTimer, LongStopChangesAtTheFirstTickAfterStart)
{
    runUntil(at(10, 10));
    form.TimerReloadEnabled = false;
    EXPECT_EQ(runUntil(at(11, 30)), Times{});
    form.TimerReloadEnabled = true;
    EXPECT_EQ(runUntil(at(12, 30, 1)), (Times{at(11, 30, 1), at(12, 30, 1)}));
}

TEST_F(RotationTimer, ShortStopKeepsTheSchedule)
{
    runUntil(at(10, 10));
    form.TimerReloadEnabled = false;
    runUntil(at(10, 20));
    form.TimerReloadEnabled = true;
    EXPECT_EQ(runUntil(at(11, 30)), Times{at(11, 0)});
}

TEST_F(RotationTimer, ShorterIntervalThatHasAlreadyPassedChangesAtTheNextTick)
{
    runUntil(at(10, 30));
    form.ChangeInterval = 20 * 60 * 1000; // what Apply of 00:20:00 sets, leaving LastChangeTime alone
    EXPECT_EQ(runUntil(at(11, 0)), (Times{at(10, 30, 1), at(10, 50, 1)}));
}

TEST_F(RotationTimer, ClockSetForwardPastTheDueTimeChangesAtTheNextTick)
{
    runUntil(at(10, 10));
    clock.set(at(13, 0));
    EXPECT_EQ(runUntil(at(13, 0, 1)), Times{at(13, 0, 1)});
}

TEST_F(RotationTimer, ClockSetBackAnHourDelaysTheChangeByAnHour)
{
    runUntil(at(10, 30));
    clock.set(at(9, 30));
    // An hour of real time later the clock reads 10:30 again: no change yet.
    EXPECT_EQ(runUntil(at(10, 59, 59)), Times{});
    EXPECT_EQ(runUntil(at(11, 0)), Times{at(11, 0)});
}

TEST_F(RotationTimer, ChangeLongerThanTheIntervalIsFollowedByOneChangeNotSeveral)
{
    form.ChangeInterval = 2000;
    lister.delayPerListing = 5000; // each change's recount takes five seconds
    const auto changes = runUntil(at(10, 0, 12));
    // Due at 0:02; that change ends at 0:07 and the one tick after it, at 0:08, changes once.
    EXPECT_EQ(changes, (Times{at(10, 0, 2), at(10, 0, 8)}));
    // The schedule counts from the tick, not from the end of the change.
    EXPECT_EQ(form.LastChangeTime, at(10, 0, 8));
}

} // namespace
} // namespace vistorra
