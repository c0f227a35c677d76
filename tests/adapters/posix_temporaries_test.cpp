// Temporary files of killed writers on POSIX systems: a writer's file is kept while it lives
// and removed by the next write once it is killed; copying a file whole.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "adapters/posix/posix_files.h"
#include "adapters/system_files.h"
#include "support/temp_dir.h"

namespace vistorra {
namespace {

// The real disk, through the system's own files.
SystemFiles realDisk;

using testing::TempDir;
namespace fs = std::filesystem;

int entriesIn(const fs::path& folder)
{
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

AtomicWriteResult writeFileAtomically(const std::string& path, std::string_view content, Durability durability)
{
    return realDisk.replace(path, {content.data(), content.size()}, durability);
}

TEST(AtomicFileCopy, CopiesWholeOrNotAtAll)
{
    TempDir dir;
    dir.write("from", std::string(3 << 20, 'x') + "end");
    ASSERT_EQ(copyFileAtomically(dir.withSlash() + "from", dir.withSlash() + "to"), AtomicWriteResult::Ok);
    EXPECT_EQ(dir.read("to"), dir.read("from"));
    EXPECT_EQ(copyFileAtomically(dir.withSlash() + "missing", dir.withSlash() + "to"), AtomicWriteResult::CannotCreate);
    fs::create_directory(dir.path() / "folder");
    EXPECT_EQ(copyFileAtomically(dir.withSlash() + "folder", dir.withSlash() + "to"), AtomicWriteResult::CannotCreate);
    EXPECT_EQ(dir.read("to"), dir.read("from"));
    EXPECT_EQ(entriesIn(dir.path()), 3);
}

// The temporary files of writers in the folder right now, of targets named "target-<n>".
std::vector<std::string> temporariesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".target-")) {
            names.push_back(name);
        }
    }
    return names;
}

void removeStaleTemporariesOfTargets(const TempDir& dir)
{
    removeStaleTemporaries(dir.withSlash(), [](std::string_view name) { return name.starts_with("target-"); });
}

// Whether some other open file holds the lock on the file at path.
bool heldByAWriter(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// A child process that writes files in folder without end, until this goes.
class EndlessWriter {
public:
    explicit EndlessWriter(const std::string& folder)
    {
        pid_ = ::fork();
        if (pid_ != 0) {
            return;
        }
        // A new target each time: a plain rename, never trading names with an older file.
        const std::string content(32 << 20, 'w');
        for (int n = 0;; ++n) {
            const std::string target = folder + "target-" + std::to_string(n);
            writeFileAtomically(target, content, Durability::NoSync);
            ::unlink(target.c_str());
        }
    }
    ~EndlessWriter() { kill(); }
    pid_t pid() const { return pid_; }
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Another program writing in the same folder keeps its temporary file while it runs, even when
// it is stopped in the middle; once it is killed, the file is stale and goes.
TEST(AtomicFileTemporaries, AWritersFileIsKeptWhileItLivesAndRemovedOnceItIsKilled)
{
    TempDir dir;
    EndlessWriter writer(dir.withSlash());
    ASSERT_GT(writer.pid(), 0);
    // Stopped where it holds a temporary file: locked, not yet renamed.
    std::vector<std::string> held;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        ::kill(writer.pid(), SIGSTOP);
        int status = 0;
        ASSERT_EQ(::waitpid(writer.pid(), &status, WUNTRACED), writer.pid());
        held = temporariesIn(dir.path());
        if (held.size() == 1 && heldByAWriter(dir.path() / held[0])) {
            break;
        }
        held.clear();
        ::kill(writer.pid(), SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(held.size(), 1u) << "the writer was never caught holding its temporary file";

    removeStaleTemporariesOfTargets(dir);
    EXPECT_EQ(temporariesIn(dir.path()), held);

    writer.kill();
    EXPECT_EQ(temporariesIn(dir.path()), held) << "a killed writer leaves its temporary file";
    removeStaleTemporariesOfTargets(dir);
    EXPECT_TRUE(temporariesIn(dir.path()).empty());
}

} // namespace
} // namespace vistorra
