#include "app/browse_walk.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "settings/folder_dat.h"

namespace vistorra {
namespace {

struct FolderIdLess {
    bool operator()(const FolderId& a, const FolderId& b) const
    {
        return a.volume != b.volume ? a.volume < b.volume : a.file < b.file;
    }
};

struct Level {
    std::string path;
    std::vector<Subfolder> children;
    std::size_t next = 0;
};

std::vector<Subfolder> sortedSubfolders(FolderSource& source, const NameCollation& collation, const std::string& path)
{
    std::vector<Subfolder> children = source.subfolders(path).value_or(std::vector<Subfolder>{});
    std::sort(children.begin(), children.end(),
              [&](const Subfolder& a, const Subfolder& b) { return collation.less(a.name, b.name); });
    return children;
}

} // namespace

void RecurseReadFolder(FolderSource& source, const NameCollation& collation, const std::string& root,
                       FunctionRef<bool(std::string&& path)> found, const std::atomic<bool>& cancelled,
                       FunctionRef<void(const std::string& folder)> entering)
{
    std::set<FolderId, FolderIdLess> seen;
    if (const auto id = source.identify(root)) {
        seen.insert(*id);
    }
    // An explicit stack rather than recursion: a deep tree must not exhaust the thread's stack.
    std::vector<Level> stack;
    entering(root);
    stack.push_back({root, sortedSubfolders(source, collation, root)});
    while (!stack.empty()) {
        if (cancelled.load(std::memory_order_relaxed)) {
            return;
        }
        Level& level = stack.back();
        if (level.next == level.children.size()) {
            stack.pop_back();
            continue;
        }
        const Subfolder& child = level.children[level.next++];
        // folder.dat keeps one folder a line: a name with a line break could not be saved, so
        // neither it nor anything below it is added.
        if (!fitsOnALine(child.name) || !seen.insert(child.id).second) {
            continue;
        }
        std::string path = childPath(level.path, child.name);
        std::string reported = path;
        if (!found(std::move(reported))) {
            return;
        }
        entering(path);
        std::vector<Subfolder> children = sortedSubfolders(source, collation, path);
        stack.push_back({std::move(path), std::move(children)});
    }
}

FolderWalk::FolderWalk(FolderSource& source, const NameCollation& collation, std::string root) : root_(std::move(root))
{
    worker_ = std::thread([this, &source, &collation] { run(source, collation); });
}

FolderWalk::~FolderWalk()
{
    cancel();
}

void FolderWalk::run(FolderSource& source, const NameCollation& collation)
{
    RecurseReadFolder(
        source, collation, root_,
        [this](std::string&& path) {
            const std::lock_guard lock(mutex_);
            pending_.push_back(std::move(path));
            found_.fetch_add(1, std::memory_order_relaxed);
            return true;
        },
        cancelled_,
        [this](const std::string& folder) {
            const std::lock_guard lock(mutex_);
            current_ = folder;
        });
    ended_.store(true, std::memory_order_release);
}

void FolderWalk::cancel()
{
    cancelled_.store(true, std::memory_order_relaxed);
    if (worker_.joinable()) {
        worker_.join();
    }
    const std::lock_guard lock(mutex_);
    pending_.clear();
}

std::size_t FolderWalk::take(std::vector<std::string>& out, std::size_t max)
{
    const std::lock_guard lock(mutex_);
    const std::size_t n = std::min(max, pending_.size());
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(std::move(pending_.front()));
        pending_.pop_front();
    }
    return n;
}

bool FolderWalk::finished() const
{
    if (!ended_.load(std::memory_order_acquire)) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    return pending_.empty();
}

std::size_t FolderWalk::foundCount() const
{
    return found_.load(std::memory_order_relaxed);
}

std::string FolderWalk::currentFolder() const
{
    const std::lock_guard lock(mutex_);
    return current_;
}

} // namespace vistorra
