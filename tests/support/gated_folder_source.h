#pragma once
// A folder source with a gate in front of another (the real one, or a disk in memory): every
// listing after the first few waits there until the test opens it, so that a walk is sure to
// be still running when the test cancels it or exits, however busy the machine is.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

#include "platform/folder_source.h"

namespace vistorra::testing {

class GatedFolderSource final : public FolderSource {
public:
    // No listing waits: for a source that a test gates later on (gateAfter).
    static constexpr int kOpen = std::numeric_limits<int>::max();

    // The first `passing` listings go through to real; later ones wait at the gate.
    GatedFolderSource(int passing, FolderSource& real) : real_(real), passing_(passing) {}

    // From now on, as if just made with `passing`: the next `passing` listings go through.
    void gateAfter(int passing)
    {
        const std::lock_guard lock(mutex_);
        passing_ = passing;
        listings_ = 0;
        waiting_ = 0;
        open_ = false;
        openWhen_ = nullptr;
    }

    std::optional<std::vector<Subfolder>> subfolders(const std::string& folder) override
    {
        {
            std::unique_lock lock(mutex_);
            if (++listings_ > passing_) {
                ++waiting_;
                reached_.notify_all();
                // A walk's stop request gives no signal of its own, so the condition is polled.
                // The deadline only keeps a broken test from hanging; it then fails instead.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                while (!open_ && !(openWhen_ && openWhen_()) && std::chrono::steady_clock::now() < deadline) {
                    reached_.wait_for(lock, std::chrono::milliseconds(1));
                }
            }
        }
        return real_.subfolders(folder);
    }
    std::optional<FolderId> identify(const std::string& folder) override { return real_.identify(folder); }

    // Waits until a listing waits at the gate; false when none came within a generous bound.
    bool waitUntilReached()
    {
        std::unique_lock lock(mutex_);
        return reached_.wait_for(lock, std::chrono::minutes(1), [this] { return waiting_ > 0; });
    }
    // Lets every listing through from now on.
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
    }
    // Opens the gate once condition holds, such as a walk's stop request; it is asked on the
    // walk's own thread.
    void openWhen(std::function<bool()> condition)
    {
        const std::lock_guard lock(mutex_);
        openWhen_ = std::move(condition);
    }

private:
    FolderSource& real_;
    std::mutex mutex_;
    std::condition_variable reached_;
    int passing_;
    int listings_ = 0;
    int waiting_ = 0;
    bool open_ = false;
    std::function<bool()> openWhen_;
};

} // namespace vistorra::testing
