#include <gtest/gtest.h>

#include <functional>

#include "app/app_fixture.h"
#include "app/change_wall.h"

namespace vistorra {
namespace {

using testing::AppFixture;
using testing::at;
using testing::tinyBmp;

const std::string kGood = tinyBmp(0x20, 0x80, 0xe0);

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
    // A folder named like a picture is counted and picked, and cannot be read.
    {"OnlyUndecodablePictures",
     [](AppFixture& f) {
         f.dir.write("pictures/broken.jpg", "not a picture");
         f.dir.write("pictures/empty.bmp", "");
         f.dir.mkdir("pictures/folder.png");
     },
     kMaxChangeAttempts, 0, false},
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
    FormSetting slow({crawling, lister, system, shells, LongTimeFormat{}, &dir.files}, view);
    slow.ProgramDir = form.ProgramDir;
    slow.PictureExtensions = form.PictureExtensions;
    slow.DirectoryStorage = form.DirectoryStorage;
    writePicture("broken.jpg", "not a picture");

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
    FormSetting form2({backwards, lister, system, shells, LongTimeFormat{}, &dir.files}, view);
    form2.ProgramDir = form.ProgramDir;
    form2.PictureExtensions = form.PictureExtensions;
    form2.DirectoryStorage = form.DirectoryStorage;
    writePicture("broken.jpg", "not a picture");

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

} // namespace
} // namespace vistorra
