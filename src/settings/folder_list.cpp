#include "settings/folder_list.h"

#include <algorithm>
#include <string>
#include <utility>

#include "settings/number_text.h"
#include "settings/profile_file.h"
#include "settings/settings_keys.h"

namespace vistorra {

std::size_t FolderList::append(std::string path)
{
    entries_.push_back(FolderEntry{std::move(path), Mark::Unchecked, false});
    return entries_.size() - 1;
}

void FolderList::remove(std::size_t index)
{
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void FolderList::assignPaths(std::vector<std::string> paths)
{
    entries_.clear();
    entries_.reserve(paths.size());
    for (std::string& path : paths) {
        entries_.push_back(FolderEntry{std::move(path), Mark::Unchecked, false});
    }
}

void LoadFolderMarks(FolderList& list, const ProfileFile& settings)
{
    namespace keys = settings_keys;
    const auto stored = parseNumberText(settings.readString(kMarksSection, keys::kCount, "")).value_or(0);
    const std::size_t n = stored <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(stored), list.count());
    for (std::size_t i = 0; i < n; ++i) {
        const auto value =
            parseNumberText(settings.readString(kMarksSection, keys::kItemPrefix + std::to_string(i), "")).value_or(0);
        const Mark mark = value == 1 ? Mark::Checked : value == 2 ? Mark::Grayed : Mark::Unchecked;
        list.setMark(i, mark);
    }
}

void SaveFolderMarks(const FolderList& list, ProfileFile& settings)
{
    namespace keys = settings_keys;
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(list.count() + 1);
    values.emplace_back(keys::kCount, std::to_string(list.count()));
    for (std::size_t i = 0; i < list.count(); ++i) {
        values.emplace_back(keys::kItemPrefix + std::to_string(i), std::to_string(static_cast<int>(list.at(i).mark)));
    }
    settings.replaceSection(kMarksSection, values);
}

} // namespace vistorra
