#pragma once
// Counting the pictures of the checked folders, and numbering them the same way to pick one.

#include <cstdint>
#include <string>

#include "platform/directory_lister.h"
#include "settings/folder_list.h"
#include "wallpaper/picture_extensions.h"
#include "wallpaper/random.h"

namespace vistorra {

// The number of pictures directly in folder: entries whose names pass IsPictureName,
// subfolders included by name; nothing below is entered. A missing folder has none.
std::int64_t countPicturesIn(const std::string& folder, DirectoryLister& lister, const PictureExtensionSet& extensions);

// The pictures of every checked folder, in list order. A folder listed twice counts twice.
// Saturates at the largest 32-bit count.
std::int32_t countPictures(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions);

// The picture numbered by a draw from 1 to pictureCount, walking checked folders in list
// order and each folder's entries in listing order; folder path, the
// system's separator and the name. When fewer
// pictures are met than drawn (some vanished since the count), the last one met; empty when
// pictureCount is 0 (nothing is drawn then) or none is met.
std::string pickPicture(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions,
                        std::int32_t pictureCount, RandomGenerator& random);

} // namespace vistorra
