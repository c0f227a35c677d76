#include "settings/folder_list.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings/ascii_case.h"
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

FolderList FolderList::checkedOnly() const
{
    FolderList checked;
    for (const FolderEntry& entry : entries_) {
        if (entry.mark == Mark::Checked) {
            checked.entries_.push_back(entry);
        }
    }
    return checked;
}

namespace {

// The position that a key "Item<i>" names, when i is a plain decimal number below limit:
// "Item07" is another key than "Item7", as names are compared as text.
std::optional<std::size_t> itemPosition(std::string_view key, std::size_t limit)
{
    const std::string_view prefix = settings_keys::kItemPrefix;
    if (key.size() <= prefix.size() || key.size() > prefix.size() + 18) {
        return std::nullopt;
    }
    if (!startsWithIgnoringCase(key, prefix)) {
        return std::nullopt;
    }
    const std::string_view digits = key.substr(prefix.size());
    if (digits.size() > 1 && digits.front() == '0') {
        return std::nullopt;
    }
    std::size_t position = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        position = position * 10 + static_cast<std::size_t>(c - '0');
    }
    if (position >= limit) {
        return std::nullopt;
    }
    return position;
}

Mark markOf(std::string_view value)
{
    const auto number = parseNumberText(value).value_or(0);
    return number == 1 ? Mark::Checked : number == 2 ? Mark::Grayed : Mark::Unchecked;
}

} // namespace

void LoadFolderMarks(FolderList& list, const ProfileFile& settings)
{
    // One read of the file for all marks: a list of thousands of folders would otherwise read
    // and scan the whole file once per entry. As with single reads, the first occurrence of a
    // key counts.
    std::optional<std::int32_t> count;
    bool countSeen = false;
    std::vector<std::optional<Mark>> marks(list.count());
    settings.forEachKey(kMarksSection, [&](std::string_view key, std::string_view value) {
        if (equalsIgnoringCase(key, settings_keys::kCount)) {
            if (!countSeen) {
                countSeen = true;
                count = parseNumberText(value);
            }
            return;
        }
        if (const auto position = itemPosition(key, marks.size()); position && !marks[*position]) {
            marks[*position] = markOf(value);
        }
    });
    const std::int32_t stored = count.value_or(0);
    const std::size_t n = stored <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(stored), list.count());
    for (std::size_t i = 0; i < n; ++i) {
        list.setMark(i, marks[i].value_or(Mark::Unchecked));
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
