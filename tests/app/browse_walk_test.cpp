#include "app/browse_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "adapters/linux/posix_folder_source.h"
#include "support/gated_folder_source.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> walk(const std::string& root, const NameCollation& collation = ByteOrderCollation{})
{
    PosixFolderSource source;
    std::atomic<bool> cancelled{false};
    std::vector<std::string> found;
    RecurseReadFolder(
        source, collation, root,
        [&](std::string&& p) {
            found.push_back(std::move(p));
            return true;
        },
        cancelled);
    return found;
}

// Paths relative to root, for readable expectations.
std::vector<std::string> relative(const std::vector<std::string>& paths, const std::string& root)
{
    std::vector<std::string> out;
    for (const auto& p : paths) {
        out.push_back(p.substr(root.size() + 1));
    }
    return out;
}

TEST(RecurseReadFolder, DepthFirstPreOrderEachLevelSortedFilesLeftOut)
{
    TempDir dir;
    dir.mkdir("A/C");
    dir.mkdir("A/B/D");
    dir.write("A/B/picture.jpg", "x");
    dir.write("A/file", "x");
    dir.mkdir("A/.hidden/inner");
    const std::string a = (dir.path() / "A").string();
    EXPECT_EQ(relative(walk(a), a), (std::vector<std::string>{".hidden", ".hidden/inner", "B", "B/D", "C"}));
}

TEST(RecurseReadFolder, OrderComesFromTheCollation)
{
    struct Reverse final : NameCollation {
        int compare(std::string_view a, std::string_view b) const override { return b.compare(a); }
    };
    TempDir dir;
    for (const char* n : {"a", "b", "c"}) {
        dir.mkdir(std::string("R/") + n);
    }
    const std::string r = (dir.path() / "R").string();
    EXPECT_EQ(relative(walk(r, Reverse{}), r), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(RecurseReadFolder, AFolderWithoutSubfoldersAddsNothingBelowIt)
{
    TempDir dir;
    dir.write("E/only-a-file.jpg", "x");
    EXPECT_TRUE(walk((dir.path() / "E").string()).empty());
    EXPECT_TRUE(walk((dir.path() / "missing").string()).empty());
}

TEST(RecurseReadFolder, TheRootGetsNoDoubledSeparator)
{
    // "/" joined with a child name must read "/name"; checked on a fake-free level: the first
    // find under "/" (proc, usr, …) begins with a single slash.
    PosixFolderSource source;
    std::atomic<bool> cancelled{false};
    std::string first;
    RecurseReadFolder(
        source, ByteOrderCollation{}, "/",
        [&](std::string&& p) {
            first = p;
            return false;
        },
        cancelled);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], '/');
    EXPECT_NE(first[1], '/');
}

TEST(RecurseReadFolder, NamesKeepTheirBytes)
{
    TempDir dir;
    const std::string names[] = {"bad\xff\xfe utf8", "Папка", " lead space", "tab\there"};
    for (const auto& n : names) {
        fs::create_directories(dir.path() / "N" / n / "x");
    }
    const std::string n = (dir.path() / "N").string();
    const auto found = relative(walk(n), n);
    ASSERT_EQ(found.size(), 8u);
    for (const auto& name : names) {
        EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
        EXPECT_NE(std::find(found.begin(), found.end(), name + "/x"), found.end()) << name;
    }
}

// folder.dat keeps one folder a line: a folder whose name holds a line break could not be
// saved, so the walk adds neither it nor anything below it.
TEST(RecurseReadFolder, AFolderWithALineBreakInItsNameIsLeftOutWithEverythingBelowIt)
{
    TempDir dir;
    for (const char* name : {"a\nb", "c\rd", "e\r\nf"}) {
        fs::create_directories(dir.path() / "N" / name / "below");
    }
    fs::create_directories(dir.path() / "N" / "kept" / "below");
    const std::string n = (dir.path() / "N").string();
    EXPECT_EQ(relative(walk(n), n), (std::vector<std::string>{"kept", "kept/below"}));
}

TEST(RecurseReadFolder, FollowsLinksToFoldersButNeverEntersAFolderTwice)
{
    TempDir dir;
    dir.mkdir("L/a/b");
    dir.mkdir("other/o");
    fs::create_directory_symlink(dir.path() / "L", dir.path() / "L/a/b/up");       // back to the root
    fs::create_directory_symlink(dir.path() / "L/a", dir.path() / "L/a/b/parent"); // back to an ancestor
    fs::create_directory_symlink(dir.path() / "other", dir.path() / "L/z-other");  // elsewhere: followed
    fs::create_directory_symlink(dir.path() / "L/a/b", dir.path() / "L/y-b");      // b reached twice
    fs::create_directory_symlink(dir.path() / "nowhere", dir.path() / "L/dangling");
    const std::string l = (dir.path() / "L").string();
    EXPECT_EQ(relative(walk(l), l), (std::vector<std::string>{"a", "a/b", "z-other", "z-other/o"}));
}

TEST(RecurseReadFolder, AnUnreadableFolderAddsItselfAndNothingBelow)
{
    TempDir dir;
    dir.mkdir("U/a-closed/inside");
    dir.mkdir("U/b-open/inside");
    const std::string u = (dir.path() / "U").string();
    ::chmod((dir.path() / "U/a-closed").c_str(), 0);
    const std::vector<std::string> expected = {"a-closed", "b-open", "b-open/inside"};
    if (::geteuid() != 0) {
        EXPECT_EQ(relative(walk(u), u), expected);
        return;
    }
    // Permissions do not hold root back: walk as an unprivileged user in a child process.
    for (const auto& p : {dir.path(), dir.path() / "U", dir.path() / "U/b-open", dir.path() / "U/b-open/inside"}) {
        ::chmod(p.c_str(), 0755);
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        std::string out;
        for (const auto& p : relative(walk(u), u)) {
            out += p + '\n';
        }
        const bool written = ::write(pipeFds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out, "a-closed\nb-open\nb-open/inside\n");
}

// A walk that is cancelled in the middle stops there: the root and its first fifty folders are
// listed, and the next listing waits until the cancel has been asked for.
TEST(FolderWalk, CancelStopsTheWorkerAndDropsWhatWasNotTaken)
{
    TempDir dir;
    for (int i = 0; i < 300; ++i) {
        dir.mkdir("C/" + std::to_string(i));
    }
    PosixFolderSource real;
    testing::GatedFolderSource gated(51, real);
    ByteOrderCollation collation;
    FolderWalk w(gated, collation, (dir.path() / "C").string());
    gated.openWhen([&w] { return w.cancelRequested(); });
    ASSERT_TRUE(gated.waitUntilReached());
    EXPECT_FALSE(w.finished());
    EXPECT_EQ(w.foundCount(), 51u); // each folder is found before it is listed
    w.cancel();
    EXPECT_TRUE(w.finished());
    std::vector<std::string> rest;
    EXPECT_EQ(w.take(rest, 10), 0u);
    EXPECT_EQ(w.foundCount(), 51u) << "the walk went on after the cancel";
}

} // namespace
} // namespace vistorra
