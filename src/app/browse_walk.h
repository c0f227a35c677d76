#pragma once
// The walk that "Добавить" starts: the chosen folder's whole subtree, depth first in
// pre-order, each level in name order. Over a whole disk it takes minutes, so it runs on a
// worker thread of its own and hands its finds to the user-interface thread, which appends
// them to the folder list in walk order; the list is therefore always a prefix of the walk.

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_source.h"
#include "util/function_ref.h"

namespace vistorra {

// Calls found for every folder below root, depth first in pre-order, each level sorted by
// collation; hidden folders included. A folder that cannot be listed is reported itself and
// nothing below it. A folder reached a second time (a link back up the tree, a bind mount,
// the same device and inode by any road) is neither reported nor entered again, so a link
// loop cannot make the walk endless or count pictures twice. Stops early when cancelled
// is set or found returns false. entering is told each folder before it is listed.
void RecurseReadFolder(
    FolderSource& source, const NameCollation& collation, const std::string& root,
    FunctionRef<bool(std::string&& path)> found, const std::atomic<bool>& cancelled,
    FunctionRef<void(const std::string& folder)> entering = [](const std::string&) {});

// RecurseReadFolder on a worker thread. The user-interface thread takes the finds in order.
class FolderWalk {
public:
    FolderWalk(FolderSource& source, const NameCollation& collation, std::string root);
    // Cancels the walk and waits for the worker: nothing outlives the walk object.
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    const std::string& root() const { return root_; }
    // Asks the worker to stop and waits for it; finds not yet taken are dropped.
    void cancel();
    // Whether cancel has been asked for; the worker may still be finishing a listing.
    bool cancelRequested() const { return cancelled_.load(std::memory_order_relaxed); }
    // Moves up to max finds, in walk order, to the end of out; returns how many.
    std::size_t take(std::vector<std::string>& out, std::size_t max);
    // The worker has ended and every find has been taken.
    bool finished() const;
    // Folders found so far (taken or not), and the folder being listed now.
    std::size_t foundCount() const;
    std::string currentFolder() const;

private:
    void run(FolderSource& source, const NameCollation& collation);

    std::string root_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ended_{false};
    std::atomic<std::size_t> found_{0};
    mutable std::mutex mutex_;
    std::deque<std::string> pending_;
    std::string current_;
    std::thread worker_;
};

} // namespace vistorra
