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

// The user's locale order (strcoll of LC_COLLATE as set when the program started), with byte
// order deciding between names the locale calls equal, so that the order is total.
class LocaleCollation final : public NameCollation {
public:
    bool less(std::string_view a, std::string_view b) const override;
};

} // namespace vistorra
