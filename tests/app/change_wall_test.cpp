#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/app_fixture.h"
#include "app/change_wall.h"
#include "codecs/bitmap.h"
#include "support/gated_lister.h"
#include "support/gated_postscript.h"
#include "support/test_platform.h"

namespace vistorra {
namespace {

using testing::AppFixture;
using testing::at;
using testing::TestPlatform;
using testing::tinyBmp;

const std::string kGood = tinyBmp(0x20, 0x80, 0xe0);

void writeBroken(AppFixture& f, int count)
{
    for (int i = 0; i < count; ++i) {
        f.writePicture("broken" + std::to_string(i) + ".jpg", "not a picture");
    }
}

// A broken picture that some program writes again before every count.
void keepRewritingBroken(AppFixture& f)
{
    f.lister.beforeListing = [&f] { f.writePicture("broken.jpg", "not a picture"); };
}

// ---- What a change does when its attempts keep failing ---------------------------------

struct FailureCase {
    const char* name;
    std::function<void(AppFixture&)> arrange;
    int recounts; // one per attempt
    int created;
    bool prepared;
};

class ChangeFailures : public AppFixture, public ::testing::WithParamInterface<FailureCase> {};

class ChangeWall : public AppFixture {};

const FailureCase kFailureCases[] = {
    {"NoPictures", [](AppFixture& f) { f.dir.write("pictures/notes.txt", "x"); }, 1, 0, false},
    // A folder named like a picture is counted and picked, and cannot be read. Each is tried
    // once; the next count finds none left to try.
    {"OnlyUndecodablePictures",
     [](AppFixture& f) {
         f.dir.write("pictures/broken.jpg", "not a picture");
         f.dir.write("pictures/empty.bmp", "");
         f.dir.mkdir("pictures/folder.png");
     },
     4, 0, false},
    // Named like pictures and counted, and never waited on: a pipe would block a plain open().
    {"SpecialFilesNamedLikePictures",
     [](AppFixture& f) {
         int n = 0;
         for (const char* kind : {"pipe", "socket", "device"}) {
             f.dir.files.makeSpecialFile(f.pictures + "/" + kind + std::to_string(n++) + ".jpg");
         }
     },
     4, 0, false},
    // A new file each time, which is therefore tried again each time.
    {"ABrokenPictureWrittenAnewAtEveryCount", [](AppFixture& f) { keepRewritingBroken(f); }, kMaxChangeAttempts, 0,
     false},
    {"ProgramDirCannotBeWritten",
     [](AppFixture& f) {
         f.dir.write("pictures/good.bmp", kGood);
         f.form.ProgramDir = path::withTrailingSeparator(f.dir.path("missing"));
     },
     kMaxLastingChangeFailures, 0, false},
    {"NoDesktopShell",
     [](AppFixture& f) {
         f.dir.write("pictures/good.bmp", kGood);
         f.shells.refuseCreate = true;
     },
     kMaxLastingChangeFailures, 0, true},
    {"ShellRefusesTheWallpaper",
     [](AppFixture& f) {
         f.dir.write("pictures/good.bmp", kGood);
         f.shells.failSetWallpaper = true;
     },
     kMaxLastingChangeFailures, kMaxLastingChangeFailures, true},
    // The prepared file and the only picture vanish together: the complete change that the
    // missing file starts finds no picture, and with no file to hand over, the change ends.
    {"PreparedFileAndThePicturesVanish",
     [](AppFixture& f) {
         f.dir.write("pictures/good.bmp", kGood);
         f.system.reportMissing = 1;
         f.system.whenReportingMissing = [&f] { f.dir.files.remove(f.dir.path("pictures/good.bmp")); };
     },
     2, 0, true},
    {"PreparedFileKeepsVanishing",
     [](AppFixture& f) {
         f.dir.write("pictures/good.bmp", kGood);
         f.system.reportMissing = 1000;
     },
     kMaxLastingChangeFailures, 0, true},
};

TEST_P(ChangeFailures, StartsOverWithinItsBoundThenStopsWithTheWallpaperUnchanged)
{
    const FailureCase& c = GetParam();
    c.arrange(*this);
    form.LastChangeTime = at(9, 0);

    EXPECT_NO_THROW(form.ChangeWallExecute());

    EXPECT_EQ(view.recounts, c.recounts);
    EXPECT_EQ(shells.created, c.created);
    EXPECT_EQ(sets(), 0);
    EXPECT_EQ(applies(), 0);
    EXPECT_EQ(preparedExists(), c.prepared);
    EXPECT_EQ(form.LastChangeTime, at(9, 0));
    // A shell that refused still sits in ActiveDesktopRef until the next change; nothing else.
    EXPECT_EQ(shells.liveShells(), c.created > 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A clock that moves on by a tenth of a second whenever it is read: slow failures.
class CrawlingClock final : public Clock {
public:
    LocalTimeMs now() override { return time += 100; }
    LocalTimeMs time = at(10, 0);
};

TEST_F(ChangeWall, SlowFailuresStopStartingOverAfterTwoSeconds)
{
    CrawlingClock crawling;
    FormSetting slow(TestPlatform{dir.files, crawling, lister, system, dir.files}, shells, view);
    slow.ProgramDir = form.ProgramDir;
    slow.PictureExtensions = form.PictureExtensions;
    slow.DirectoryStorage = form.DirectoryStorage;
    keepRewritingBroken(*this);

    const LocalTimeMs start = crawling.time;
    slow.ChangeWallExecute();

    EXPECT_GT(view.recounts, 1);
    EXPECT_LT(view.recounts, kMaxChangeAttempts);
    EXPECT_LE(crawling.time - start, kChangeRetryTimeMs + 200);
}

TEST_F(ChangeWall, ClockSetBackDuringAChangeDoesNotLiftTheBound)
{
    // The budget measures from the new time, and the count of attempts still holds.
    class BackwardsClock final : public Clock {
    public:
        LocalTimeMs now() override { return time -= kOneHourMs; }
        LocalTimeMs time = at(10, 0);
    } backwards;
    FormSetting form2(TestPlatform{dir.files, backwards, lister, system, dir.files}, shells, view);
    form2.ProgramDir = form.ProgramDir;
    form2.PictureExtensions = form.PictureExtensions;
    form2.DirectoryStorage = form.DirectoryStorage;
    keepRewritingBroken(*this);

    form2.ChangeWallExecute();

    EXPECT_EQ(view.recounts, kMaxChangeAttempts);
}

// ---- Changes that reach the desktop -----------------------------------------------------

TEST_F(ChangeWall, NormalChangeSetsOnceAppliesOnceAndHoldsOneShellObject)
{
    writePicture("good.bmp", kGood);
    form.LastChangeTime = at(9, 0);

    form.ChangeWallExecute();

    EXPECT_EQ(view.recounts, 1);
    EXPECT_EQ(form.PictureCount, 1);
    EXPECT_EQ(form.LCountJpg, "Сейчас в базе насчитано 1 рисунков.");
    ASSERT_EQ(shells.calls.size(), 2u);
    EXPECT_EQ(shells.calls[0].what, "set");
    EXPECT_EQ(shells.calls[0].path, preparedPath());
    EXPECT_EQ(shells.calls[1].what, "apply");
    EXPECT_EQ(shells.created, 1);
    EXPECT_EQ(shells.liveShells(), 1);
    EXPECT_NE(form.ActiveDesktopRef, nullptr);
    EXPECT_EQ(form.LastChangeTime, at(9, 0));
    // The prepared file holds the picture's pixels: the last 16 bytes are its rows.
    const std::string prepared = dir.read("program/Orravist.bmp");
    ASSERT_GE(prepared.size(), 16u);
    EXPECT_EQ(prepared.substr(prepared.size() - 16), kGood.substr(kGood.size() - 16));
    // The shell is also given the picture in memory, exactly as the file holds it.
    ASSERT_NE(shells.lastPicture, nullptr);
    const auto picture = shells.lastPicture->fileBytes();
    EXPECT_EQ(std::string(picture.begin(), picture.end()), prepared);
}

TEST_F(ChangeWall, EachChangeMakesANewShellObjectAndReleasesTheOldOnceTheNewExists)
{
    writePicture("good.bmp", kGood);

    form.ChangeWallExecute();
    const std::weak_ptr<DesktopShell> first = form.ActiveDesktopRef;
    form.ChangeWallExecute();

    EXPECT_EQ(shells.created, 2);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(shells.liveShells(), 1);
    // The first object was still held when the second was made.
    EXPECT_EQ(observedShells.liveBeforeCreate, (std::vector<long>{0, 1}));
    EXPECT_EQ(sets(), 2);
    EXPECT_EQ(applies(), 2);
}

TEST_F(ChangeWall, ChangeWithoutShellKeepsThePreviousShellObject)
{
    writePicture("good.bmp", kGood);
    form.ChangeWallExecute();
    const auto previous = form.ActiveDesktopRef;

    shells.refuseCreate = true;
    form.ChangeWallExecute();

    EXPECT_EQ(form.ActiveDesktopRef, previous);
    EXPECT_EQ(shells.liveShells(), 1);
    EXPECT_EQ(sets(), 1);
}

TEST_F(ChangeWall, UndecodablePicksStartOverUntilAGoodPictureComes)
{
    for (int i = 0; i < 9; ++i) {
        writePicture("broken" + std::to_string(i) + ".bmp", "BM not really");
    }
    writePicture("good.bmp", kGood);

    constexpr int kChanges = 20;
    for (std::uint32_t i = 0; i < kChanges; ++i) {
        const std::uint32_t seed = i * 2654435761u;
        form.Random.seed(seed);
        shells.calls.clear();
        dir.files.remove(preparedPath());

        form.ChangeWallExecute();

        EXPECT_EQ(sets(), 1) << seed;
        EXPECT_EQ(applies(), 1) << seed;
        const std::string prepared = dir.read("program/Orravist.bmp");
        ASSERT_GE(prepared.size(), 16u) << seed;
        EXPECT_EQ(prepared.substr(prepared.size() - 16), kGood.substr(kGood.size() - 16)) << seed;
    }
    EXPECT_GT(view.recounts, kChanges) << "some pick should have hit a broken picture";
    EXPECT_EQ(shells.liveShells(), 1);
}

// One readable picture among many broken files: a picture that failed is not drawn again
// within the change, so every change shows the readable one, and the count label still counts
// every name.
TEST_F(ChangeWall, ABrokenPictureIsNotDrawnAgainWithinOneChange)
{
    writeBroken(*this, 199);
    writePicture("good.bmp", kGood);

    constexpr int kChanges = 60;
    int shown = 0;
    for (std::uint32_t i = 0; i < kChanges; ++i) {
        form.Random.seed(i * 2654435761u);
        const int setsBefore = sets();
        const int recountsBefore = view.recounts;
        form.ChangeWallExecute();
        shown += sets() - setsBefore;
        EXPECT_LE(view.recounts - recountsBefore, 200) << "a broken file was drawn twice";
    }
    EXPECT_EQ(shown, kChanges);
    EXPECT_EQ(form.PictureCount, 200);
    EXPECT_EQ(form.LCountJpg, "Сейчас в базе насчитано 200 рисунков.");
}

// Whether a failed picture is the same file is told by its stamp: written anew during the
// change (a download that was incomplete), it is drawn again and shown.
TEST_F(ChangeWall, APictureWrittenAnewAfterItFailedIsDrawnAgain)
{
    writePicture("photo.bmp", "BM not yet");
    lister.beforeListing = [this] {
        if (view.recounts == 1) {
            writePicture("photo.bmp", kGood);
        }
    };

    form.ChangeWallExecute();

    EXPECT_EQ(view.recounts, 2);
    EXPECT_EQ(sets(), 1);
}

// A run killed while it prepared the wallpaper or saved the settings left its temporary files;
// the next change removes them, and nothing else.
TEST_F(ChangeWall, RemovesWhatKilledRunsOfTheProgramLeftBehind)
{
    writePicture("good.bmp", kGood);
    for (const char* name : {".Orravist.bmp.Ab12Cd", ".Init.ini.Ab12Cd", ".folder.dat.Ab12Cd", ".notes.txt.Ab12Cd"}) {
        dir.write(std::string("program/") + name, "partial");
    }

    form.ChangeWallExecute();

    EXPECT_EQ(sets(), 1);
    std::vector<std::string> left = dir.files.names(dir.path("program"));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".notes.txt.Ab12Cd", "Orravist.bmp"}));
}

TEST_F(ChangeWall, VanishedPreparedFileRunsACompleteChangeFirstThenGoesOn)
{
    writePicture("good.bmp", kGood);
    system.reportMissing = 1;

    form.ChangeWallExecute();

    EXPECT_EQ(view.recounts, 2);
    EXPECT_EQ(shells.created, 2);
    EXPECT_EQ(sets(), 2);
    EXPECT_EQ(applies(), 2);
    EXPECT_EQ(shells.liveShells(), 1);
}

// ---- While a picture is prepared --------------------------------------------------------

// The program's state over a picture folder whose only picture is drawn by a gated PostScript
// service, prepared aside: the test acts while the preparation is held at the gate.
class ChangeAside : public AppFixture {
public:
    ChangeAside()
    {
        writePicture("held.eps", testing::kPostScriptOnlyEps);
        aside.ProgramDir = form.ProgramDir;
        aside.PictureExtensions = form.PictureExtensions;
        aside.DirectoryStorage = form.DirectoryStorage;
        aside.ChangeInterval = kOneHourMs;
        aside.LastChangeTime = at(9, 0);
    }
    ~ChangeAside() override { gate.open(); }

    testing::GatedPostScript gate;
    testing::AsideView asideView;
    FormSetting aside{
        TestPlatform{dir.files, clock, lister, system, dir.files, testing::kByteOrder, {.limits = {}, .system = gate}},
        observedShells, asideView};
};

TEST_F(ChangeAside, TheChangeRunsItsStepsInOrderWithThePreparationAside)
{
    std::vector<std::string> seen;
    asideView.whileWaiting = [&] {
        ASSERT_TRUE(gate.waitUntilReached());
        seen.push_back("preparing after " + std::to_string(asideView.recounts) + " recount(s), " +
                       std::to_string(shells.created) + " shell(s)");
        gate.open();
    };

    aside.ChangeWallExecute();

    EXPECT_EQ(seen, (std::vector<std::string>{"preparing after 1 recount(s), 0 shell(s)"}));
    EXPECT_EQ(sets(), 1);
    EXPECT_EQ(applies(), 1);
    EXPECT_TRUE(preparedExists());
    EXPECT_FALSE(aside.ChangeRunning());
}

// The menu's "Сменить сейчас!", a double click, the shortcut and the timer's ticks while a
// change runs: the running change is the one asked for, and the schedule stays.
TEST_F(ChangeAside, ChangesAskedForMeanwhileAreNotStartedAndTicksDoNotMoveTheSchedule)
{
    asideView.whileWaiting = [&] {
        ASSERT_TRUE(gate.waitUntilReached());
        EXPECT_TRUE(aside.ChangeRunning());
        clock.advance(2 * kOneHourMs); // long past due
        aside.TimerReloadTimer();
        aside.ChangeWallExecute();
        aside.RunHandler([&] { aside.ChangeWallExecute(); });
        EXPECT_EQ(aside.LastChangeTime, at(9, 0));
        gate.open();
    };

    aside.ChangeWallExecute();

    EXPECT_EQ(asideView.asides, 1);
    EXPECT_EQ(asideView.recounts, 1);
    EXPECT_EQ(sets(), 1);
    EXPECT_EQ(aside.LastChangeTime, at(9, 0));
    // The first tick after it finds the change due, as after any long change.
    asideView.whileWaiting = [&] { gate.open(); };
    aside.TimerReloadTimer();
    EXPECT_EQ(aside.LastChangeTime, clock.now());
    EXPECT_EQ(sets(), 2);
}

// Other handlers answer at once, as they would between two changes: the preparation shares
// nothing with them, and the change reads afresh what it needs after it.
TEST_F(ChangeAside, OtherHandlersAnswerMeanwhile)
{
    asideView.whileWaiting = [&] {
        ASSERT_TRUE(gate.waitUntilReached());
        aside.MActiveAppClick();
        EXPECT_FALSE(aside.TimerReloadEnabled);
        EXPECT_EQ(aside.MActiveAppCaption, kStartCaption);
        aside.BRemoveAllClick();
        EXPECT_EQ(aside.DirectoryStorage.count(), 0u);
        gate.open();
    };

    aside.ChangeWallExecute();

    EXPECT_EQ(sets(), 1) << "the picture picked before the folders went is still shown";
    EXPECT_EQ(aside.PictureCount, 0);
}

// "Выход" while the preparation is held at the gate, and at once, as during the start-up change,
// which runs before the message loop. Each in a program of its own: an abandoned preparation is
// never joined, as the program ends, so no change may follow it.
class ExitDuringAChange : public ChangeAside, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitDuringAChange, AbandonsItWithoutTheShell)
{
    const bool waitsForThePreparation = GetParam();
    dir.write("program/Orravist.bmp", "old");
    asideView.whileWaiting = [&] {
        if (waitsForThePreparation) {
            ASSERT_TRUE(gate.waitUntilReached());
        }
        aside.MExitClick();
    };

    aside.ChangeWallExecute();

    EXPECT_EQ(asideView.terminated, 1);
    EXPECT_TRUE(aside.ExitRequested);
    EXPECT_FALSE(aside.ChangeRunning());
    EXPECT_EQ(shells.created, 0);
    EXPECT_EQ(sets(), 0);
    EXPECT_EQ(asideView.asides, 1) << "no new attempt after the exit";
    EXPECT_EQ(dir.read("program/Orravist.bmp"), "old");
    // The abandoned preparation, let go on to its end while the program ends, keeps the old file.
    gate.open();
    aside.asideRunner().joinAbandoned();
    EXPECT_EQ(dir.read("program/Orravist.bmp"), "old");
}

INSTANTIATE_TEST_SUITE_P(ChangeAside, ExitDuringAChange, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WhileThePreparationIsHeld" : "AtOnce";
                         });

// A shell that may run aside (the X root window's, which reads and paints a large picture) is
// handed the prepared file aside as well, once the preparation has ended.
TEST_F(ChangeAside, AShellThatMayRunAsideIsCalledAsideAfterThePreparation)
{
    shells.runsAside = true;
    std::vector<std::string> seen;
    asideView.whileWaiting = [&] {
        if (asideView.asides == 1) {
            ASSERT_TRUE(gate.waitUntilReached());
            gate.open();
        }
        seen.push_back("aside " + std::to_string(asideView.asides) + " after " + std::to_string(shells.created) +
                       " shell(s)");
    };

    aside.ChangeWallExecute();

    EXPECT_EQ(seen, (std::vector<std::string>{"aside 1 after 0 shell(s)", "aside 2 after 1 shell(s)"}));
    EXPECT_EQ(sets(), 1);
    EXPECT_EQ(applies(), 1);
    EXPECT_EQ(aside.ActiveDesktopRef, shells.lastCreated());
    EXPECT_FALSE(aside.ChangeRunning());
}

TEST_F(ChangeAside, ExitDuringTheShellStepAsideEndsTheChange)
{
    shells.runsAside = true;
    asideView.whileWaiting = [&] {
        if (asideView.asides == 1) {
            gate.open();
        } else {
            aside.MExitClick();
        }
    };

    aside.ChangeWallExecute();

    EXPECT_EQ(asideView.terminated, 1);
    EXPECT_TRUE(aside.ExitRequested);
    EXPECT_FALSE(aside.ChangeRunning());
    EXPECT_EQ(shells.created, 1);
    EXPECT_EQ(asideView.asides, 2) << "no new attempt after the exit";
}

// ---- While a folder does not answer ----------------------------------------------------

// The picture folder's listing holds at a gate, as a folder on a stalled mount does: the count
// and the pick run aside, and the user interface answers meanwhile.
class CountAside : public AppFixture {
public:
    CountAside()
    {
        writePicture("good.bmp", kGood);
        stalled.ProgramDir = form.ProgramDir;
        stalled.PictureExtensions = form.PictureExtensions;
        stalled.DirectoryStorage = form.DirectoryStorage;
    }
    ~CountAside() override { gated.open(); }

    testing::GatedLister gated{dir.files, pictures};
    testing::AsideView asideView;
    FormSetting stalled{TestPlatform{dir.files, clock, gated, system, dir.files}, shells, asideView};
};

TEST_F(CountAside, AChangeOverAFolderThatDoesNotAnswerLeavesTheUserInterfaceFreeAndExitAbandonsIt)
{
    asideView.whileCounting = [&] {
        ASSERT_TRUE(gated.waitUntilReached());
        EXPECT_TRUE(stalled.ChangeRunning());
        stalled.ChangeWallExecute(); // asked again: not started
        stalled.MActiveAppClick();   // other handlers act at once
        EXPECT_EQ(stalled.MActiveAppCaption, kStartCaption);
        stalled.MExitClick();
    };

    stalled.ChangeWallExecute();

    EXPECT_EQ(asideView.countsAside, 1);
    EXPECT_EQ(asideView.terminated, 1);
    EXPECT_FALSE(stalled.ChangeRunning());
    EXPECT_EQ(asideView.recounts, 0) << "the count that was abandoned wrote no label";
    EXPECT_EQ(shells.created, 0);
    EXPECT_EQ(gated.reached(), 1);
}

// The options window's count (shown, activated, a mark clicked): a recount asked for while one
// runs is made once after it, over the list as it is then.
TEST_F(CountAside, RecountsAskedForMeanwhileAreMadeOnceAfterTheRunningCount)
{
    const std::string other = dir.mkdir("other");
    dir.write("other/a.png", "x");
    dir.write("other/b.png", "x");
    asideView.whileCounting = [&] {
        if (asideView.countsAside > 1) {
            return;
        }
        ASSERT_TRUE(gated.waitUntilReached());
        EXPECT_TRUE(stalled.CountRunning());
        stalled.DirectoryStorage.setMark(stalled.DirectoryStorage.append(other), Mark::Checked);
        stalled.BaseScanExecute();
        stalled.FormActivate();
        gated.open();
    };

    stalled.BaseScanExecute();

    EXPECT_EQ(asideView.countsAside, 2);
    EXPECT_EQ(asideView.recounts, 1) << "one label, with the count of the list as it is now";
    EXPECT_EQ(stalled.PictureCount, 3);
    EXPECT_FALSE(stalled.CountRunning());
}

} // namespace
} // namespace vistorra
