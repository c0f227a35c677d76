#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/form_setting.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system.h"
#include "form_fixture.h"
#include "support/gated_folder_source.h"
#include "support/memory_disk.h"
#include "util/path.h"

namespace vistorra {
namespace {

using testing::FakeView;
using testing::Fixture;
using testing::MemoryDisk;

TEST(RemoveSelected, LeavesTheUnselectedInOrder)
{
    const struct {
        std::vector<bool> selected;
        std::vector<std::string> left;
    } cases[] = {
        {{true, false, true}, {"b"}}, {{true, true, false}, {"c"}}, {{false, false, false}, {"a", "b", "c"}},
        {{true, true, true}, {}},     {{false, true, true}, {"a"}},
    };
    for (const auto& c : cases) {
        MemoryDisk dir;
        Fixture f(dir, dir.root());
        for (const char* p : {"a", "b", "c"}) {
            f.form.DirectoryStorage.append(p);
        }
        f.form.DirectoryStorage.setMark(2, Mark::Grayed);
        for (std::size_t i = 0; i < c.selected.size(); ++i) {
            f.form.DirectoryStorage.setSelected(i, c.selected[i]);
        }
        const int labels = f.view.countLabelChanges;
        f.form.BRemoveClick();
        EXPECT_EQ(f.paths(), c.left);
        EXPECT_EQ(f.view.countLabelChanges, labels + 1) << "a recount runs even when nothing was removed";
        for (const auto& e : f.form.DirectoryStorage.entries()) {
            EXPECT_FALSE(e.selected);
            EXPECT_EQ(e.mark, e.path == "c" ? Mark::Grayed : Mark::Unchecked) << "survivors keep their marks";
        }
    }
}

TEST(RemoveAll, EmptiesTheListAndRecounts)
{
    MemoryDisk dir;
    dir.write("p/a.jpg", "x");
    Fixture f(dir, dir.root());
    f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append(dir.path("p")), Mark::Checked);
    f.form.BaseScanExecute();
    ASSERT_EQ(f.form.PictureCount, 1);
    f.form.BRemoveAllClick();
    EXPECT_EQ(f.form.DirectoryStorage.count(), 0u);
    EXPECT_EQ(f.form.PictureCount, 0);
    EXPECT_EQ(f.form.LCountJpg, "Сейчас в базе насчитано 0 рисунков.");
}

TEST(MarkAll, SetsEveryMarkGrayedIncludedAndLeavesTheSelection)
{
    MemoryDisk dir;
    dir.write("p/a.jpg", "x");
    Fixture f(dir, dir.root());
    const std::string p = dir.path("p");
    for (Mark m : {Mark::Unchecked, Mark::Checked, Mark::Grayed}) {
        f.form.DirectoryStorage.setMark(f.form.DirectoryStorage.append(p), m);
    }
    f.form.DirectoryStorage.setSelected(1, true);
    f.form.BSSelectAllClick();
    EXPECT_EQ(f.marks(), (std::vector<Mark>{Mark::Checked, Mark::Checked, Mark::Checked}));
    EXPECT_EQ(f.form.PictureCount, 3);
    EXPECT_TRUE(f.form.DirectoryStorage.at(1).selected);
    f.form.DirectoryStorage.setMark(2, Mark::Grayed);
    f.form.BSUnSelectAllClick();
    EXPECT_EQ(f.marks(), (std::vector<Mark>{Mark::Unchecked, Mark::Unchecked, Mark::Unchecked}));
    EXPECT_EQ(f.form.PictureCount, 0);
    EXPECT_TRUE(f.form.DirectoryStorage.at(1).selected);

    f.form.BRemoveAllClick();
    const int labels = f.view.countLabelChanges;
    f.form.BSSelectAllClick();
    EXPECT_EQ(f.view.countLabelChanges, labels + 1) << "an empty list still recounts";
}

TEST(MarkClick, CyclesUncheckedCheckedAndGrayedToCheckedThenRecounts)
{
    MemoryDisk dir;
    dir.write("p/a.jpg", "x");
    Fixture f(dir, dir.root());
    f.form.DirectoryStorage.append(dir.path("p"));
    const struct {
        Mark before;
        Mark after;
        int count;
    } cases[] = {
        {Mark::Unchecked, Mark::Checked, 1},
        {Mark::Checked, Mark::Unchecked, 0},
        {Mark::Grayed, Mark::Checked, 1},
    };
    for (const auto& c : cases) {
        f.form.DirectoryStorage.setMark(0, c.before);
        f.form.DirectoryStorage.setSelected(0, true);
        f.form.DirectoryStorage.setSelected(0, false);
        f.form.DirectoryStorageClickCheck(0);
        EXPECT_EQ(f.form.DirectoryStorage.at(0).mark, c.after);
        EXPECT_EQ(f.form.PictureCount, c.count);
    }
    f.form.DirectoryStorageClickCheck(7); // a row that vanished meanwhile: ignored
}

TEST(OkButton, StaysOpenWhenApplyFails)
{
    MemoryDisk dir;
    // The program's folder is gone, so folder.dat cannot be written.
    Fixture f(dir, dir.path("gone"));
    f.view.showOptions();
    EXPECT_FALSE(f.form.RunHandler([&] { f.form.BOkClick(); }));
    EXPECT_TRUE(f.view.showing);
    ASSERT_EQ(f.view.errors.size(), 1u);
    EXPECT_NE(f.view.errors[0].find("folder.dat"), std::string::npos) << f.view.errors[0];
}

TEST(AddButton, CancelAddsNothingAndDoesNotRecount)
{
    MemoryDisk dir;
    Fixture f(dir, dir.root());
    const int labels = f.view.countLabelChanges;
    f.form.BAddClick();
    EXPECT_EQ(f.view.browseDialogs, 1);
    EXPECT_EQ(f.form.DirectoryStorage.count(), 0u);
    EXPECT_FALSE(f.form.WalkRunning());
    EXPECT_EQ(f.view.countLabelChanges, labels);
}

TEST(AddButton, AppendsTheTreeCheckedAfterTheExistingEntriesAndRecounts)
{
    MemoryDisk dir;
    dir.write("A/B/D/x.jpg", "x");
    dir.write("A/C/y.png", "x");
    dir.write("A/z.bmp", "x");
    Fixture f(dir, dir.root());
    f.form.DirectoryStorage.append("old");
    const std::string a = dir.path("A");
    f.view.browseAnswer = a;
    f.form.BAddClick();
    f.finishWalk();
    f.form.BAddClick(); // the same folder again is listed again
    f.finishWalk();
    const std::vector<std::string> once = {a, dir.path("A/B"), dir.path("A/B/D"), dir.path("A/C")};
    std::vector<std::string> expected = {"old"};
    expected.insert(expected.end(), once.begin(), once.end());
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(f.paths(), expected);
    EXPECT_EQ(f.marks()[0], Mark::Unchecked);
    for (std::size_t i = 1; i < f.marks().size(); ++i) {
        EXPECT_EQ(f.marks()[i], Mark::Checked);
    }
    EXPECT_EQ(f.form.PictureCount, 6);
}

TEST(AddButton, AChosenFolderWithALineBreakIsRefusedAndNamed)
{
    MemoryDisk dir;
    dir.write("A\nB/C/x.jpg", "x");
    Fixture f(dir, dir.root());
    f.view.browseAnswer = dir.path("A\nB");
    f.form.RunHandler([&] { f.form.BAddClick(); });
    EXPECT_EQ(f.form.DirectoryStorage.count(), 0u);
    EXPECT_FALSE(f.form.WalkRunning());
    ASSERT_EQ(f.view.errors.size(), 1u);
    EXPECT_NE(f.view.errors[0].find("A\\nB"), std::string::npos) << f.view.errors[0];
}

TEST(AddButton, ATickDuringTheWalkSeesAPrefixOfTheWalk)
{
    MemoryDisk dir;
    for (int i = 0; i < 40; ++i) {
        dir.mkdir("T/" + std::to_string(100 + i) + "/sub");
    }
    Fixture f(dir, dir.root());
    const std::string t = dir.path("T");
    f.view.browseAnswer = t;
    f.form.BAddClick();
    std::vector<std::string> walk = {t};
    for (int i = 0; i < 40; ++i) {
        walk.push_back(path::join(t, std::to_string(100 + i)));
        walk.push_back(path::join(walk.back(), "sub"));
    }
    while (f.form.WalkRunning()) {
        f.form.WalkPump(7);
        const auto now = f.paths();
        ASSERT_LE(now.size(), walk.size());
        EXPECT_TRUE(std::equal(now.begin(), now.end(), walk.begin()));
    }
    EXPECT_EQ(f.paths(), walk);
}

// The walk below is held after its first five finds until it is asked to stop: exit and cancel
// come while it runs, however busy the machine.
TEST(AddButton, ExitDuringTheWalkStopsItAndKeepsWhatWasAppended)
{
    MemoryDisk dir;
    for (int i = 0; i < 40; ++i) {
        dir.mkdir("W/" + std::to_string(i) + "/x");
    }
    Fixture f(dir, dir.root());
    testing::GatedFolderSource& gated = f.walkFolders;
    gated.gateAfter(5);
    f.view.browseAnswer = dir.path("W");
    f.form.BAddClick();
    FolderWalk* walk = f.form.Walk.get();
    ASSERT_NE(walk, nullptr);
    gated.openWhen([walk] { return walk->cancelRequested(); });
    ASSERT_TRUE(gated.waitUntilReached());
    f.form.WalkPump(3);
    f.form.MExitClick();
    EXPECT_EQ(f.view.terminated, 1);
    f.form.ExitSequence(); // cancels and joins the worker; must not hang or crash
    EXPECT_FALSE(f.form.WalkRunning());
    EXPECT_EQ(f.form.DirectoryStorage.count(), 4u) << "the chosen folder and the three finds taken";
}

TEST(AddButton, CancelledWalkRecountsWhatWasAppended)
{
    MemoryDisk dir;
    for (int i = 0; i < 40; ++i) {
        dir.write("W/" + std::to_string(i) + "/p.jpg", "x");
    }
    Fixture f(dir, dir.root());
    testing::GatedFolderSource& gated = f.walkFolders;
    gated.gateAfter(5);
    f.view.browseAnswer = dir.path("W");
    f.form.BAddClick();
    FolderWalk* walk = f.form.Walk.get();
    ASSERT_NE(walk, nullptr);
    gated.openWhen([walk] { return walk->cancelRequested(); });
    ASSERT_TRUE(gated.waitUntilReached());
    f.form.WalkPump(10);
    ASSERT_EQ(f.form.DirectoryStorage.count(), 6u) << "the chosen folder and the five finds";
    f.form.CancelWalk();
    EXPECT_FALSE(f.form.WalkRunning());
    EXPECT_EQ(f.form.DirectoryStorage.count(), 6u);
    EXPECT_EQ(f.form.PictureCount, 5);
}

} // namespace
} // namespace vistorra
