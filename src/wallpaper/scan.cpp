#include "wallpaper/scan.h"

#include <limits>

#include "util/path.h"

namespace vistorra {

std::int64_t countPicturesIn(const std::string& folder, DirectoryLister& lister, const PictureExtensionSet& extensions)
{
    std::int64_t count = 0;
    lister.list(folder, [&](std::string_view name) {
        if (IsPictureName(name, extensions)) {
            ++count;
        }
        return Visit::Continue;
    });
    return count;
}

std::int32_t countPictures(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions)
{
    std::int64_t total = 0;
    for (const FolderEntry& entry : list.entries()) {
        if (entry.mark == Mark::Checked) {
            total += countPicturesIn(entry.path, lister, extensions);
        }
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(total > kMax ? kMax : total);
}

std::string pickPicture(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions,
                        std::int32_t pictureCount, RandomGenerator& random)
{
    if (pictureCount <= 0) {
        return {};
    }
    const std::int64_t drawn = std::int64_t{random.next(static_cast<std::uint32_t>(pictureCount))} + 1;
    std::int64_t running = 0;
    std::string result;
    for (const FolderEntry& entry : list.entries()) {
        if (entry.mark != Mark::Checked) {
            continue;
        }
        // The path is built once per folder, from the last picture met in it, rather than
        // for every picture the walk passes.
        std::string lastName;
        lister.list(entry.path, [&](std::string_view name) {
            if (!IsPictureName(name, extensions)) {
                return Visit::Continue;
            }
            ++running;
            lastName.assign(name);
            return running == drawn ? Visit::Stop : Visit::Continue;
        });
        if (!lastName.empty()) {
            // One separator is added even after a folder that ends in one (a root): the
            // path names the entry as the folder list spells the folder.
            result = entry.path + path::separator() + lastName;
        }
        if (running >= drawn) {
            break;
        }
    }
    return result;
}

} // namespace vistorra
