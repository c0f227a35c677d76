#pragma once

#include "platform/folder_source.h"

namespace vistorra {

// Lists subfolders with opendir/readdir and fstatat; a link is followed to see whether it
// leads to a folder, and the identity is that of the folder it leads to.
class PosixFolderSource final : public FolderSource {
public:
    std::optional<std::vector<Subfolder>> subfolders(const std::string& folder) override;
    std::optional<FolderId> identify(const std::string& folder) override;
};

} // namespace vistorra
