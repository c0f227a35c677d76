#pragma once
// The real folder source, made slow after a number of listings, so that a test can be sure
// a walk is still running when it cancels it or exits.

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/linux/posix_folder_source.h"

namespace vistorra::testing {

class SlowFolderSource final : public FolderSource {
public:
    explicit SlowFolderSource(int fastListings) : fastListings_(fastListings) {}
    std::optional<std::vector<Subfolder>> subfolders(const std::string& folder) override
    {
        if (++listings_ > fastListings_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return real_.subfolders(folder);
    }
    std::optional<FolderId> identify(const std::string& folder) override { return real_.identify(folder); }

private:
    PosixFolderSource real_;
    std::atomic<int> listings_{0};
    int fastListings_;
};

} // namespace vistorra::testing
