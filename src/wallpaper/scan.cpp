#include "wallpaper/scan.h"

#include <limits>

#include "util/path.h"

namespace vistorra {
namespace {

std::int32_t saturated(std::int64_t count)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(count > kMax ? kMax : count);
}

// What the walk to a drawn number found.
struct Walked {
    std::string folder;
    std::string name;
};

// Walks the pictures of the checked folders in the count's order, leaving out the failed ones,
// to the one numbered drawn; when fewer are met, the last one met.
Walked walkTo(std::int64_t drawn, const FolderList& list, DirectoryLister& lister,
              const PictureExtensionSet& extensions, const FailedPictures& failed)
{
    std::int64_t running = 0;
    Walked result;
    for (const FolderEntry& entry : list.entries()) {
        if (entry.mark != Mark::Checked) {
            continue;
        }
        // The name is kept once per folder, from the last picture met in it, rather than a
        // path built for every picture the walk passes.
        std::string lastName;
        const bool anyFailedHere = failed.holdsAnyIn(entry.path);
        lister.list(entry.path, [&](std::string_view name) {
            if (!IsPictureName(name, extensions) || (anyFailedHere && failed.holds(entry.path, name, lister))) {
                return Visit::Continue;
            }
            ++running;
            lastName.assign(name);
            return running == drawn ? Visit::Stop : Visit::Continue;
        });
        if (!lastName.empty()) {
            result = {entry.path, std::move(lastName)};
        }
        if (running >= drawn) {
            break;
        }
    }
    return result;
}

// One separator is added even after a folder that ends in one (a root): the path names the
// entry as the folder list spells the folder.
std::string pathOf(const Walked& walked)
{
    return walked.name.empty() ? std::string() : walked.folder + path::separator() + walked.name;
}

} // namespace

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

std::int32_t countPictures(const FolderList& list, FunctionRef<std::int64_t(const std::string& folder)> countFolder)
{
    std::int64_t total = 0;
    for (const FolderEntry& entry : list.entries()) {
        if (entry.mark == Mark::Checked) {
            total += countFolder(entry.path);
        }
    }
    return saturated(total);
}

std::int32_t countPictures(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions)
{
    return countPictures(list, [&](const std::string& folder) { return countPicturesIn(folder, lister, extensions); });
}

std::string pickPicture(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions,
                        std::int32_t pictureCount, RandomGenerator& random)
{
    if (pictureCount <= 0) {
        return {};
    }
    const std::int64_t drawn = std::int64_t{random.next(static_cast<std::uint32_t>(pictureCount))} + 1;
    return pathOf(walkTo(drawn, list, lister, extensions, FailedPictures{}));
}

void FailedPictures::add(const std::string& folder, std::string_view name, std::optional<FileStamp> stamp)
{
    byFolder_[folder].insert_or_assign(std::string(name), stamp);
}

const FailedPictures::Names* FailedPictures::namesIn(const std::string& folder) const
{
    const auto found = byFolder_.find(folder);
    return found == byFolder_.end() ? nullptr : &found->second;
}

bool FailedPictures::holds(const std::string& folder, std::string_view name, DirectoryLister& lister) const
{
    const Names* names = namesIn(folder);
    if (names == nullptr) {
        return false;
    }
    const auto found = names->find(name);
    // A name whose file has no stamp, then or now, is taken for the same file: a file that
    // cannot be looked at is no more readable the second time.
    return found != names->end() && lister.stamp(folder + path::separator() + std::string(name)) == found->second;
}

PictureDraw drawPicture(const FolderList& list, DirectoryLister& lister, const PictureExtensionSet& extensions,
                        const FailedPictures& failed, RandomGenerator& random)
{
    PictureDraw draw;
    std::int64_t total = 0;
    std::int64_t left = 0;
    for (const FolderEntry& entry : list.entries()) {
        if (entry.mark != Mark::Checked) {
            continue;
        }
        const bool anyFailedHere = failed.holdsAnyIn(entry.path);
        lister.list(entry.path, [&](std::string_view name) {
            if (IsPictureName(name, extensions)) {
                ++total;
                if (!anyFailedHere || !failed.holds(entry.path, name, lister)) {
                    ++left;
                }
            }
            return Visit::Continue;
        });
    }
    draw.count = saturated(total);
    const std::int32_t eligible = saturated(left);
    if (eligible <= 0) {
        draw.onlyFailed = total > 0;
        return draw;
    }
    const std::int64_t drawn = std::int64_t{random.next(static_cast<std::uint32_t>(eligible))} + 1;
    Walked walked = walkTo(drawn, list, lister, extensions, failed);
    draw.path = pathOf(walked);
    if (!draw.path.empty()) {
        draw.stamp = lister.stamp(draw.path);
    }
    draw.folder = std::move(walked.folder);
    draw.name = std::move(walked.name);
    return draw;
}

} // namespace vistorra
