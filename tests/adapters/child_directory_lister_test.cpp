// Listings made by the helper process: whole folders of many blocks, stops part-way, and
// listings from several threads, each answer matching its folder.
#include "adapters/linux/child_directory_lister.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vistorra {
namespace {

std::vector<std::string> listed(DirectoryLister& lister, const std::string& folder)
{
    std::vector<std::string> names;
    lister.list(folder, [&](std::string_view name) {
        names.emplace_back(name);
        return Visit::Continue;
    });
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ChildDirectoryLister, ListsWholeFoldersAfterStopsAndFromSeveralThreads)
{
    testing::TempDir dir;
    // Long names, so that the entries take many of the helper's blocks.
    std::vector<std::string> many = {".", ".."};
    dir.mkdir("many");
    for (int i = 0; i < 3000; ++i) {
        many.push_back(std::string(60, 'n') + std::to_string(i) + ".jpg");
        std::ofstream(dir.path() / "many" / many.back()) << "";
    }
    std::sort(many.begin(), many.end());
    dir.write("few/a.png", "x");
    const std::vector<std::string> few = {".", "..", "a.png"};
    const std::string manyPath = (dir.path() / "many").string();
    const std::string fewPath = (dir.path() / "few").string();

    ChildDirectoryLister lister;
    EXPECT_EQ(listed(lister, manyPath), many);
    int visited = 0;
    lister.list(manyPath, [&](std::string_view) { return ++visited == 10 ? Visit::Stop : Visit::Continue; });
    EXPECT_EQ(visited, 10);
    EXPECT_EQ(listed(lister, fewPath), few) << "the rest of the stopped listing came with this one";
    EXPECT_EQ(listed(lister, (dir.path() / "missing").string()), std::vector<std::string>{});

    std::vector<std::thread> threads;
    std::vector<int> right(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                right[t] += (t % 2 == 0 ? listed(lister, manyPath) == many : listed(lister, fewPath) == few) ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(right, (std::vector<int>{20, 20, 20, 20}));
}

} // namespace
} // namespace vistorra
