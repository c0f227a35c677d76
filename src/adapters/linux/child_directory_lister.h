#pragma once

#include <mutex>

#include "platform/directory_lister.h"

namespace vistorra {

// Lists folders in a helper process of its own, which sends the entries back through a pipe.
// A folder that never answers (a FUSE or network file system whose server hangs) then holds
// the helper in the kernel, where no signal reaches it until the server answers, and not a
// thread of the program, which would keep the whole process from ending. The helper is made
// at the first listing and again after one that was left unfinished; it ends when the program
// does. Listings from several threads take turns.
class ChildDirectoryLister final : public DirectoryLister {
public:
    ChildDirectoryLister() = default;
    ~ChildDirectoryLister() override;
    ChildDirectoryLister(const ChildDirectoryLister&) = delete;
    ChildDirectoryLister& operator=(const ChildDirectoryLister&) = delete;

    void list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit) override;
    std::optional<FileStamp> stamp(const std::string& path) override;

private:
    bool start();
    void stop();

    std::mutex mutex_;
    int pid_ = -1;
    int requests_ = -1;  // to the helper: the folder's path, its length first
    int responses_ = -1; // from the helper: blocks of entries, their length first; 0 ends
};

} // namespace vistorra
