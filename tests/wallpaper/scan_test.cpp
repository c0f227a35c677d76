#include "wallpaper/scan.h"

#include <gtest/gtest.h>

#include <map>

#include "support/memory_disk.h"
#include "util/path.h"

namespace vistorra {
namespace {

using testing::MemoryDisk;

class ScanTest : public ::testing::Test {
protected:
    void addFolder(const std::string& path, Mark mark = Mark::Checked) { list.setMark(list.append(path), mark); }
    // The picture names of one folder in the order the system lists them.
    std::vector<std::string> listedPictures(const std::string& folder)
    {
        std::vector<std::string> names;
        lister.list(folder, [&](std::string_view name) {
            if (IsPictureName(name, extensions)) {
                names.emplace_back(name);
            }
            return Visit::Continue;
        });
        return names;
    }
    std::int32_t count() { return countPictures(list, lister, extensions); }
    // A picture's path as the pick gives it: the folder as listed, a separator, the name.
    static std::string picked(const std::string& folder, const std::string& name)
    {
        return folder + path::separator() + name;
    }
    // Seeds a generator so that its next draw in range gives wanted (1-based).
    RandomGenerator seededFor(std::uint32_t range, std::uint32_t wanted)
    {
        for (std::uint32_t seed = 0;; ++seed) {
            RandomGenerator probe;
            probe.seed(seed);
            if (probe.next(range) + 1 == wanted) {
                RandomGenerator random;
                random.seed(seed);
                return random;
            }
        }
    }

    MemoryDisk dir;
    FolderList list;
    DirectoryLister& lister = dir.files;
    PictureExtensionSet extensions = PictureExtensionSet::fromRegistry();
};

TEST_F(ScanTest, CountsPictureNamesAtTheTopLevelOnly)
{
    const std::string a = dir.mkdir("a");
    for (const char* name : {"photo.jpg", "photo.JPG2", "Photo.Jpeg", "anim.gif", "photo", "photo.", "x.txt.jpg",
                             ".png", ".hidden.png", "saver.scr", "readme.jpg.txt"}) {
        dir.write(std::string("a/") + name, "x");
    }
    dir.mkdir("a/Summer.jpg");
    dir.write("a/Summer/inside.jpg", "x");
    dir.write("a/Summer.jpg/inside.jpg", "x");
    addFolder(a);
    // photo.jpg, Photo.Jpeg, x.txt.jpg, .png, .hidden.png, saver.scr, and the folder Summer.jpg
    EXPECT_EQ(count(), 7);
}

TEST_F(ScanTest, CountsCheckedFoldersOnlyAndDuplicatesTwice)
{
    dir.write("a/1.png");
    dir.write("a/2.png");
    dir.write("b/1.bmp");
    addFolder(dir.path("a"));
    addFolder(dir.path("b"), Mark::Unchecked);
    addFolder(dir.path("b"), Mark::Grayed);
    addFolder(dir.path("missing"));
    addFolder("");
    addFolder(dir.path("a"));
    EXPECT_EQ(count(), 4);
}

TEST_F(ScanTest, EmptyOrUncheckedListCountsZero)
{
    EXPECT_EQ(count(), 0);
    dir.write("a/1.png");
    addFolder(dir.path("a"), Mark::Unchecked);
    EXPECT_EQ(count(), 0);
}

TEST_F(ScanTest, UnreadableFolderCountsZeroAndTheNextStillCounts)
{
    dir.write("locked/1.png");
    dir.write("open/1.png");
    dir.files.setLocked(dir.path("locked"));
    addFolder(dir.path("locked"));
    addFolder(dir.path("open"));
    EXPECT_EQ(count(), 1);
}

TEST_F(ScanTest, PickNumbersPicturesInCountOrder)
{
    for (const char* name : {"a/1.png", "a/2.png", "a/3.png", "a/note.txt", "skip/9.png", "b/4.png", "b/5.png"}) {
        dir.write(name);
    }
    const std::string a = dir.path("a");
    const std::string b = dir.path("b");
    addFolder(a);
    addFolder(dir.path("skip"), Mark::Unchecked);
    addFolder(dir.path("missing"));
    addFolder(b);
    ASSERT_EQ(count(), 5);

    std::vector<std::string> order;
    for (const auto& name : listedPictures(a)) {
        order.push_back(picked(a, name));
    }
    for (const auto& name : listedPictures(b)) {
        order.push_back(picked(b, name));
    }
    for (std::uint32_t drawn = 1; drawn <= 5; ++drawn) {
        RandomGenerator random = seededFor(5, drawn);
        EXPECT_EQ(pickPicture(list, lister, extensions, 5, random), order[drawn - 1]) << drawn;
    }
}

TEST_F(ScanTest, PickWithZeroCountDrawsNothing)
{
    RandomGenerator random;
    random.seed(99);
    EXPECT_EQ(pickPicture(list, lister, extensions, 0, random), "");
    EXPECT_EQ(random.state(), 99u);
}

TEST_F(ScanTest, PickGivesTheLastPictureMetWhenPicturesVanished)
{
    dir.write("a/only.png");
    addFolder(dir.path("a"));
    RandomGenerator random = seededFor(3, 3);
    EXPECT_EQ(pickPicture(list, lister, extensions, 3, random), dir.path("a/only.png"));

    FolderList empty;
    empty.setMark(empty.append(dir.path("missing")), Mark::Checked);
    EXPECT_EQ(pickPicture(empty, lister, extensions, 3, random), "");
}

TEST_F(ScanTest, PickKeepsTheFolderPathAsListedAndCanReturnAFolder)
{
    dir.mkdir("a/Summer.jpg");
    const std::string a = path::withTrailingSeparator(dir.path("a"));
    addFolder(a);
    RandomGenerator random;
    EXPECT_EQ(pickPicture(list, lister, extensions, 1, random), picked(a, "Summer.jpg"));
}

TEST_F(ScanTest, EveryPictureIsPickedWithAboutEqualChance)
{
    for (int i = 0; i < 4; ++i) {
        dir.write("a/" + std::to_string(i) + ".png");
    }
    dir.write("b/x.png");
    addFolder(dir.path("a"));
    addFolder(dir.path("b"));
    RandomGenerator random;
    random.seed(2024);
    std::map<std::string, int> seen;
    for (int i = 0; i < 5000; ++i) {
        ++seen[pickPicture(list, lister, extensions, 5, random)];
    }
    ASSERT_EQ(seen.size(), 5u);
    for (const auto& [path, times] : seen) {
        EXPECT_NEAR(times, 1000, 150) << path;
    }
}

// A draw of a change after failures: the count still holds every name, the failed pictures
// that are still the same files are never drawn, and the others keep equal chances.
TEST_F(ScanTest, ADrawLeavesOutTheFailedPicturesThatAreStillTheSameFiles)
{
    const std::string a = dir.mkdir("a");
    const std::string b = dir.mkdir("b");
    for (const char* name : {"a/1.jpg", "a/2.jpg", "a/3.jpg", "b/4.jpg"}) {
        dir.write(name, "x");
    }
    addFolder(a);
    addFolder(b);
    FailedPictures failed;
    failed.add(a, "1.jpg", lister.stamp(a + path::separator() + "1.jpg"));
    failed.add(b, "4.jpg", lister.stamp(b + path::separator() + "4.jpg"));
    failed.add(a, "gone.jpg", std::nullopt);

    std::map<std::string, int> seen;
    RandomGenerator random;
    random.seed(7);
    constexpr int kDraws = 2000;
    for (int i = 0; i < kDraws; ++i) {
        const PictureDraw draw = drawPicture(list, lister, extensions, failed, random);
        EXPECT_EQ(draw.count, 4);
        EXPECT_EQ(draw.path, picked(draw.folder, draw.name));
        ++seen[draw.name];
    }
    EXPECT_EQ(seen.size(), 2u) << "only 2.jpg and 3.jpg";
    EXPECT_NEAR(seen["2.jpg"], kDraws / 2, kDraws / 10);
    EXPECT_NEAR(seen["3.jpg"], kDraws / 2, kDraws / 10);

    // Written anew, 4.jpg is another file; with every picture failed, nothing is drawn.
    dir.write("b/4.jpg", "y");
    bool drawnAgain = false;
    for (int i = 0; i < 100 && !drawnAgain; ++i) {
        drawnAgain = drawPicture(list, lister, extensions, failed, random).name == "4.jpg";
    }
    EXPECT_TRUE(drawnAgain);
    for (const char* name : {"2.jpg", "3.jpg"}) {
        failed.add(a, name, lister.stamp(a + path::separator() + name));
    }
    failed.add(b, "4.jpg", lister.stamp(b + path::separator() + "4.jpg"));
    const std::uint32_t before = random.state();
    const PictureDraw none = drawPicture(list, lister, extensions, failed, random);
    EXPECT_TRUE(none.path.empty());
    EXPECT_TRUE(none.onlyFailed);
    EXPECT_EQ(none.count, 4);
    EXPECT_EQ(random.state(), before) << "nothing drawn";
}

} // namespace
} // namespace vistorra
