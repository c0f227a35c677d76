#pragma once

#include "platform/folder_source.h"

namespace vistorra {

// Subfolders by FindFirstFileExW; a junction or a link to a folder is followed, and every
// folder is named by its volume's serial number and its file index, the identity of the
// folder it leads to.
class Win32FolderSource final : public FolderSource {
public:
    std::optional<std::vector<Subfolder>> subfolders(const std::string& folder) override;
    std::optional<FolderId> identify(const std::string& folder) override;
};

} // namespace vistorra
