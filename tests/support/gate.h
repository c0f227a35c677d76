#pragma once
// A gate that holds threads until the test opens it, so that work aside is sure to be still
// running while the test looks at what the program does meanwhile, however busy the machine is.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vistorra::testing {

class Gate {
public:
    // How long a thread waits at the most: the gate only keeps a broken test from hanging.
    explicit Gate(std::chrono::seconds deadline = std::chrono::seconds(60)) : deadline_(deadline) {}

    // Called by the held thread: waits until the gate is open.
    void pass() const
    {
        std::unique_lock lock(mutex_);
        ++reached_;
        changed_.notify_all();
        changed_.wait_for(lock, deadline_, [this] { return open_; });
        ++passed_;
    }
    // Waits until a thread waits at the gate; false when none came within a generous bound.
    bool waitUntilReached(std::chrono::seconds bound = std::chrono::seconds(60)) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return reached_ > passed_; });
    }
    bool someoneWaiting() const
    {
        const std::lock_guard lock(mutex_);
        return reached_ > passed_;
    }
    int reached() const
    {
        const std::lock_guard lock(mutex_);
        return reached_;
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::chrono::seconds deadline_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int reached_ = 0;
    mutable int passed_ = 0;
    bool open_ = false;
};

} // namespace vistorra::testing
