// A change over real files in a real folder: which picture failed is told by the file's
// identity and modification time, as the system reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "adapters/linux/posix_directory_lister.h"
#include "adapters/linux/posix_folder_source.h"
#include "adapters/posix/posix_files.h"
#include "app/form_setting.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/fake_system.h"
#include "support/temp_dir.h"
#include "support/test_platform.h"
#include "support/tiny_bmp.h"
#include "util/path.h"

namespace vistorra {
namespace {

class ChangeOverFiles : public ::testing::Test {
public:
    ChangeOverFiles()
    {
        form.ProgramDir = dir.withSlash() + "program/";
        dir.mkdir("program");
        pictures = dir.mkdir("pictures").string();
        form.PictureExtensions = PictureExtensionSet::fromRegistry();
        form.DirectoryStorage.setMark(form.DirectoryStorage.append(pictures), Mark::Checked);
    }
    int sets() const
    {
        return static_cast<int>(std::count_if(shells.calls.begin(), shells.calls.end(),
                                              [](const auto& call) { return call.what == "set"; }));
    }

    testing::TempDir dir;
    std::string pictures;
    FakeClock clock{1'000'000};
    PosixDirectoryLister lister;
    PosixFiles files;
    PosixFolderSource folders;
    FakeSystemInfo system{dir.path().string()};
    FakeShellFactory shells;
    FormView view;
    FormSetting form{testing::TestPlatform{files, clock, lister, system, folders}, shells, view};
};

TEST_F(ChangeOverFiles, OneReadablePictureAmongTwoHundredFilesIsShownByEveryChange)
{
    for (int i = 0; i < 199; ++i) {
        dir.write("pictures/broken" + std::to_string(i) + ".jpg", "not a picture");
    }
    dir.write("pictures/good.bmp", testing::tinyBmp(0x10, 0x20, 0x30));

    constexpr int kChanges = 60;
    for (std::uint32_t i = 0; i < kChanges; ++i) {
        form.Random.seed(i * 2654435761u);
        form.ChangeWallExecute();
    }

    EXPECT_EQ(sets(), kChanges);
    EXPECT_EQ(form.PictureCount, 200);
}

// Another file under the failed one's name (a download renamed into place) is tried again
// within the same change; the same file unchanged is not.
TEST_F(ChangeOverFiles, AFileRenamedOverAFailedOneIsTriedAgain)
{
    dir.write("pictures/photo.bmp", "BM not yet");
    dir.write("incoming.bmp", testing::tinyBmp(0x10, 0x20, 0x30));
    // Renamed once the failed attempt's count and walk are over: the next count lists the new file.
    struct Renaming final : public DirectoryLister {
        Renaming(DirectoryLister& inner, testing::TempDir& dir) : inner(inner), dir(dir) {}
        void list(const std::string& folder, FunctionRef<Visit(std::string_view)> visit) override
        {
            if (++listings == 3) {
                std::filesystem::rename(dir.path() / "incoming.bmp", dir.path() / "pictures/photo.bmp");
            }
            inner.list(folder, visit);
        }
        std::optional<FileStamp> stamp(const std::string& path) override { return inner.stamp(path); }
        DirectoryLister& inner;
        testing::TempDir& dir;
        int listings = 0;
    } renaming{lister, dir};
    FormSetting watched{testing::TestPlatform{files, clock, renaming, system, folders}, shells, view};
    watched.ProgramDir = form.ProgramDir;
    watched.PictureExtensions = form.PictureExtensions;
    watched.DirectoryStorage = form.DirectoryStorage;

    watched.ChangeWallExecute();
    EXPECT_EQ(sets(), 1);

    // Without the rename the broken file is tried once: its attempt's count and walk, then a
    // count that finds nothing left to try.
    dir.write("pictures/photo.bmp", "BM broken");
    renaming.listings = 100;
    watched.ChangeWallExecute();
    EXPECT_EQ(renaming.listings, 100 + 3);
    EXPECT_EQ(sets(), 1);
}

} // namespace
} // namespace vistorra
