#include "shells/linux/wallpaper_alias.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "adapters/posix/posix_files.h"
#include "platform/desktop_shell.h"

namespace vistorra {
namespace {

constexpr std::string_view kPrefix = "wallpaper-";
constexpr std::string_view kSuffix = ".bmp";

// The number in "wallpaper-<n>.bmp", or -1 for any other name.
std::int64_t aliasNumber(std::string_view name)
{
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix) {
        return -1;
    }
    const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (digits.size() > 18) {
        return -1;
    }
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::string makeWallpaperAlias(const std::string& preparedPath)
{
    const auto slash = preparedPath.find_last_of('/');
    const std::string folder =
        (slash == std::string::npos ? std::string() : preparedPath.substr(0, slash + 1)) + kAliasFolderName;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        throw ShellError("cannot create " + folder + ": " + std::strerror(errno));
    }
    // What copies cut short by a kill left: never under a name of their own (see below).
    removeStaleTemporaries(folder, [](std::string_view name) { return aliasNumber(name) >= 0; });

    std::vector<std::int64_t> numbers;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::int64_t n = aliasNumber(entry->d_name);
            if (n >= 0) {
                numbers.push_back(n);
            }
        }
        ::closedir(dir);
    }
    std::int64_t highest = -1;
    for (std::int64_t n : numbers) {
        highest = n > highest ? n : highest;
    }
    const auto nameOf = [&](std::int64_t n) {
        return folder + "/" + std::string(kPrefix) + std::to_string(n) + std::string(kSuffix);
    };

    const std::string alias = nameOf(highest + 1);
    ::unlink(alias.c_str());
    // A copy where there are no hard links, made whole under a temporary name first: a name
    // the desktop may be handed never holds part of a picture.
    if (::link(preparedPath.c_str(), alias.c_str()) != 0 &&
        copyFileAtomically(preparedPath, alias, Durability::NoSync) != AtomicWriteResult::Ok) {
        throw ShellError("cannot make " + alias + ": " + std::strerror(errno));
    }
    for (std::int64_t n : numbers) {
        if (n < highest) {
            ::unlink(nameOf(n).c_str());
        }
    }
    return alias;
}

} // namespace vistorra
