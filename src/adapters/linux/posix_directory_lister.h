#pragma once

#include "platform/directory_lister.h"

namespace vistorra {

// Lists a folder with opendir/readdir: no stat, no allocation per entry.
class PosixDirectoryLister final : public DirectoryLister {
public:
    void list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit) override;
    std::optional<FileStamp> stamp(const std::string& path) override;
};

} // namespace vistorra
