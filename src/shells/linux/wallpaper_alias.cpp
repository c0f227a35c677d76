#include "shells/linux/wallpaper_alias.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// The alias folder beside the prepared file, open: made when missing, and refused unless it is
// a real folder of this user's. Whoever else may write the program's folder could otherwise
// put a link there to a folder of the user's, whose wallpaper-<n>.bmp files the sweep below
// would delete.
int openAliasFolder(const std::string& programFolder, const std::string& folderPath)
{
    const int parent = ::open(programFolder.empty() ? "." : programFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        throw ShellError("cannot open " + programFolder + ": " + std::strerror(errno));
    }
    if (::mkdirat(parent, kAliasFolderName, 0755) != 0 && errno != EEXIST) {
        const int error = errno;
        ::close(parent);
        throw ShellError("cannot create " + folderPath + ": " + std::strerror(error));
    }
    const int folder = ::openat(parent, kAliasFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(parent);
    if (folder < 0) {
        throw ShellError("cannot open " + folderPath + " as a folder: " + std::strerror(error));
    }
    struct stat info {};
    if (::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(folder);
        throw ShellError(folderPath + " is not a folder of this user's");
    }
    return folder;
}

} // namespace

std::string makeWallpaperAlias(const std::string& preparedPath)
{
    const auto slash = preparedPath.find_last_of('/');
    const std::string programFolder = slash == std::string::npos ? std::string() : preparedPath.substr(0, slash + 1);
    const std::string folder = programFolder + kAliasFolderName;
    const int folderFd = openAliasFolder(programFolder, folder);
    struct Closed {
        int fd;
        ~Closed() { ::close(fd); }
    } closed{folderFd};

    // What copies cut short by a kill left: never under a name of their own (see below).
    removeStaleTemporariesAt(folderFd, [](std::string_view name) { return aliasNumber(name) >= 0; });

    std::vector<std::int64_t> numbers;
    const int listed = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        ::rewinddir(dir); // the duplicate's reading position is the sweep's, at the end
        while (const dirent* entry = ::readdir(dir)) {
            const std::int64_t n = aliasNumber(entry->d_name);
            if (n >= 0) {
                numbers.push_back(n);
            }
        }
        ::closedir(dir);
    } else if (listed >= 0) {
        ::close(listed);
    }
    std::int64_t highest = -1;
    for (std::int64_t n : numbers) {
        highest = n > highest ? n : highest;
    }
    const auto nameOf = [](std::int64_t n) { return std::string(kPrefix) + std::to_string(n) + std::string(kSuffix); };

    const std::string aliasName = nameOf(highest + 1);
    ::unlinkat(folderFd, aliasName.c_str(), 0);
    // A copy where there are no hard links, made whole under a temporary name first: a name
    // the desktop may be handed never holds part of a picture. It is written through the open
    // folder, which cannot have been swapped for another since it was checked.
    if (::linkat(AT_FDCWD, preparedPath.c_str(), folderFd, aliasName.c_str(), 0) != 0 &&
        copyFileAtomically(preparedPath, "/proc/self/fd/" + std::to_string(folderFd) + "/" + aliasName,
                           Durability::NoSync) != AtomicWriteResult::Ok) {
        throw ShellError("cannot make " + folder + "/" + aliasName + ": " + std::strerror(errno));
    }
    for (std::int64_t n : numbers) {
        if (n < highest) {
            ::unlinkat(folderFd, nameOf(n).c_str(), 0);
        }
    }
    return folder + "/" + aliasName;
}

} // namespace vistorra
