#pragma once

#include "platform/directory_lister.h"

namespace vistorra {

// Lists a folder with FindFirstFileExW and the pattern "*.*", which matches every name with
// or without a dot: files and folders, hidden and system ones, "." and "..". Basic
// information only (no short names) and large fetches, since counting lists every folder.
class Win32DirectoryLister final : public DirectoryLister {
public:
    void list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit) override;
    std::optional<FileStamp> stamp(const std::string& path) override;
};

} // namespace vistorra
