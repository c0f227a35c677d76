#include "app/browse_walk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "adapters/linux/posix_folder_source.h"
#include "support/gated_folder_source.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// 50,000 folders: 250 folders of 199 subfolders each. The walk runs beside a consumer that
// takes small batches, as the user-interface thread does; then a second walk is cancelled in
// the middle and stops there.
TEST(FolderWalk, FiftyThousandFoldersAndCancellation)
{
    TempDir dir;
    const fs::path big = dir.path() / "big";
    for (int i = 0; i < 250; ++i) {
        const fs::path top = big / std::to_string(1000 + i);
        fs::create_directories(top);
        for (int k = 0; k < 199; ++k) {
            fs::create_directory(top / std::to_string(k));
        }
    }
    PosixFolderSource source;
    ByteOrderCollation collation;
    {
        FolderWalk w(source, collation, big.string());
        std::vector<std::string> taken;
        while (!w.finished()) {
            w.take(taken, 4096);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        w.take(taken, 4096);
        ASSERT_EQ(taken.size(), 50'000u);
        EXPECT_EQ(taken.front(), (big / "1000").string());
        EXPECT_EQ(taken[1], (big / "1000/0").string());
        EXPECT_EQ(taken.back(), (big / "1249/99").string());
        EXPECT_EQ(w.foundCount(), 50'000u);
    }
    {
        // The first thousand listings go through; the next waits until the cancel is asked for.
        testing::GatedFolderSource gated(1000, source);
        FolderWalk w(gated, collation, big.string());
        gated.openWhen([&w] { return w.cancelRequested(); });
        ASSERT_TRUE(gated.waitUntilReached());
        w.cancel();
        EXPECT_TRUE(w.finished());
        std::vector<std::string> rest;
        EXPECT_EQ(w.take(rest, 10), 0u);
        EXPECT_EQ(w.foundCount(), 1000u);
    }
}

} // namespace
} // namespace vistorra
