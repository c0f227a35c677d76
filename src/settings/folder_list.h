#pragma once
// The ordered list of picture folders with their check marks and the user's selection.

#include <cstddef>
#include <string>
#include <vector>

namespace vistorra {

class ProfileFile;

enum class Mark : int { Unchecked = 0, Checked = 1, Grayed = 2 };

struct FolderEntry {
    std::string path;
    Mark mark = Mark::Unchecked;
    bool selected = false;
};

// Entries keep their order and are never sorted; duplicates are allowed.
class FolderList {
public:
    std::size_t count() const { return entries_.size(); }
    const FolderEntry& at(std::size_t index) const { return entries_.at(index); }
    const std::vector<FolderEntry>& entries() const { return entries_; }

    // Appends an unchecked, unselected entry and returns its position.
    std::size_t append(std::string path);
    // Later entries move up by one and keep their marks and selection.
    void remove(std::size_t index);
    void clear() { entries_.clear(); }
    void setMark(std::size_t index, Mark mark) { entries_.at(index).mark = mark; }
    void setSelected(std::size_t index, bool selected) { entries_.at(index).selected = selected; }
    // Replaces the whole list by these paths, all unchecked and unselected.
    void assignPaths(std::vector<std::string> paths);
    // The checked entries alone, in order: what counting and picking read.
    FolderList checkedOnly() const;

private:
    std::vector<FolderEntry> entries_;
};

// The marks section of Init.ini, matched to the list by position only.
inline constexpr const char* kMarksSection = "TFormSettingDirectoryStorage";

// Sets the marks of the present entries from the marks section: n is the smaller of "Count"
// and the list's length; entry i gets "Item<i>" (default unchecked). Values other than 0, 1
// and 2 read as unchecked.
void LoadFolderMarks(FolderList& list, const ProfileFile& settings);

// Rewrites the marks section: "Count", then "Item0", "Item1", … in list order.
void SaveFolderMarks(const FolderList& list, ProfileFile& settings);

} // namespace vistorra
