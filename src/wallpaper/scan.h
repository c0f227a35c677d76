#pragma once
// Counting the pictures of the checked folders, and numbering them the same way to pick one.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/directory_lister.h"
#include "settings/folder_list.h"
#include "util/function_ref.h"
#include "wallpaper/picture_extensions.h"
#include "wallpaper/random.h"

namespace vistorra {

// The number of pictures directly in folder: entries whose names pass IsPictureName,
// subfolders included by name; nothing below is entered. A missing folder has none.
std::int64_t countPicturesIn(const std::string& folder, DirectoryLister& lister, const PictureExtensionSet& extensions);

// The pictures of every checked folder, in list order, each folder counted by countFolder. A
// folder listed twice counts twice. Saturates at the largest 32-bit count.
std::int32_t countPictures(const FolderList& list, FunctionRef<std::int64_t(const std::string& folder)> countFolder);
// The same, each folder counted by countPicturesIn.
std::int32_t countPictures(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions);

// The picture numbered by a draw from 1 to pictureCount, walking checked folders in list
// order and each folder's entries in listing order; folder path, the
// system's separator and the name. When fewer
// pictures are met than drawn (some vanished since the count), the last one met; empty when
// pictureCount is 0 (nothing is drawn then) or none is met.
std::string pickPicture(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions,
                        std::int32_t pictureCount, RandomGenerator& random);

// The pictures that failed to show within one change. Its further draws leave each out as
// long as its name holds the same file: a file written anew, or another file under the name,
// takes part again.
class FailedPictures {
public:
    void add(const std::string& folder, std::string_view name, std::optional<FileStamp> stamp);
    bool empty() const { return byFolder_.empty(); }
    // Whether any of them is in folder: a cheap test before a folder's entries are looked at.
    bool holdsAnyIn(const std::string& folder) const { return namesIn(folder) != nullptr; }
    // Whether name in folder (as the folder list spells it) is one of them, by its stamp now.
    bool holds(const std::string& folder, std::string_view name, DirectoryLister& lister) const;

private:
    using Names = std::map<std::string, std::optional<FileStamp>, std::less<>>;
    const Names* namesIn(const std::string& folder) const;
    std::map<std::string, Names, std::less<>> byFolder_;
};

// One attempt's count and pick over one listing of the folders.
struct PictureDraw {
    std::int32_t count = 0;  // every picture name, failed ones included, as the count label shows
    bool onlyFailed = false; // there are pictures, and every one failed within this change
    std::string path;        // the picture drawn, as pickPicture gives it; empty when none
    std::string folder;      // its folder as the list holds it, and its name
    std::string name;
    std::optional<FileStamp> stamp; // the picture's stamp when it was drawn
};

// Counts every picture, then draws one with equal chances among those not in failed (no
// draw when none is left) and walks to it as pickPicture does.
PictureDraw drawPicture(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions,
                        const FailedPictures& failed, RandomGenerator& random);

} // namespace vistorra
