#include "adapters/posix/posix_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/temporary_names.h"
#include "util/path.h"

namespace vistorra {
namespace {

// A file descriptor; a read that a signal interrupts is tried again.
struct FileDescriptor {
    using Type = int;
    static long long read(int fd, std::uint8_t* into, std::size_t length)
    {
        for (;;) {
            const ssize_t got = ::read(fd, into, length);
            if (got >= 0) {
                return got;
            }
            if (errno != EINTR) {
                return -1;
            }
        }
    }
    static bool seek(int fd, std::uint64_t offset)
    {
        return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
    }
    static void close(int fd) { ::close(fd); }
};

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyAll(int from, int to)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        if (!writeAll(to, buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// Takes the lock that tells a temporary file in progress from a stale one, waiting while a
// sweep looks at the file. Where the file system keeps no locks, none is taken, and no sweep
// there can lock a file to remove it either.
void lockWhileWriting(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Six letters or digits that make a temporary file's name new, as mkstemp's would.
std::string uniqueSuffix()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix(kTemporaryUniqueLength, '0');
    for (char& c : suffix) {
        c = kAlphabet[random() % (sizeof kAlphabet - 1)];
    }
    return suffix;
}

// Creates the temporary file for path, locked, with mode 0644 less the umask; -1 when it
// cannot be made. (mkstemp would make it 0600, and reading the umask means setting it, for
// every thread of the process at once.)
int createTemporary(const std::string& path, std::string& temp)
{
    // A hidden name in the same folder, so the rename stays on one file system.
    const auto slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string prefix = path.substr(0, nameStart) + "." + path.substr(nameStart) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = prefix + uniqueSuffix();
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return -1;
        }
        lockWhileWriting(fd);
        // A sweep may have removed the new file between its creation and the lock, believing it
        // stale; its name is then gone (no links left), and another file is made.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink > 0) {
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// Removes the temporary file name in the folder dirFd when it is a regular file that nobody
// holds.
void removeIfStale(int dirFd, const char* name)
{
    struct stat named {};
    // Anything but a regular file (a device, a pipe, a link) is not ours and is never opened.
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) {
        return;
    }
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the same file under that name, and now ours: no writer can take it any more.
        ::unlinkat(dirFd, name, 0);
    }
    ::close(fd);
}

void removeStaleTemporariesOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string_view name = std::string_view(path).substr(folder.size());
    removeStaleTemporaries(folder, [&](std::string_view target) { return target == name; });
}

// The name a write to path reaches: path itself, or, when it is a symbolic link (a settings
// file kept in a dotfiles repository), the file at the end of its chain of links, which is
// then replaced in its own folder and the links stay. Nothing when the chain does not end.
std::optional<std::string> linkTarget(std::string path)
{
    constexpr int kMaxLinks = 40; // the system's own bound on a path's links
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(length));
        if (target[0] != '/') {
            const auto slash = path.find_last_of('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    return std::nullopt;
}

// Writes path (through its links) with a locked temporary file that fill gives its content.
AtomicWriteResult replaceFile(const std::string& named, Durability durability, FunctionRef<bool(int fd)> fill)
{
    const std::optional<std::string> target = linkTarget(named);
    if (!target) {
        return AtomicWriteResult::CannotCreate;
    }
    const std::string& path = *target;
    removeStaleTemporariesOf(path);
    std::string temp;
    const int fd = createTemporary(path, temp);
    if (fd < 0) {
        return AtomicWriteResult::CannotCreate;
    }
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists) {
        ::fchmod(fd, old.st_mode & 07777);
    }

    const bool ok = fill(fd) && (durability == Durability::NoSync || ::fsync(fd) == 0);
    // The lock belongs to the open file, not to the descriptor: a duplicate keeps it until the
    // file has its final name, while the file is closed, which is when network file systems
    // report late write errors. Without a duplicate only the lock ends early.
    const int lock = ::dup(fd);
    const auto done = [lock](AtomicWriteResult result) {
        if (lock >= 0) {
            ::close(lock);
        }
        return result;
    };
    if (::close(fd) != 0 || !ok) {
        ::unlink(temp.c_str());
        return done(AtomicWriteResult::WriteFailed);
    }
    // Renamed over an existing file, ext4 starts writing the new one out at once (its guard
    // for writers that skip fsync), which takes longer than writing it did. A file that need not
    // reach the disk instead trades names with the old one, which is then unlinked: readers of
    // the name still see one whole file or the other.
    if (durability == Durability::NoSync && exists && S_ISREG(old.st_mode) &&
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(temp.c_str()); // now the old content
        return done(AtomicWriteResult::Ok);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return done(AtomicWriteResult::RenameFailed);
    }
    return done(AtomicWriteResult::Ok);
}

} // namespace

ReadFileResult PosixFiles::open(const std::string& path, std::uint64_t maxSize, std::unique_ptr<ReadableFile>& file)
{
    // Any name may be a pipe or a device: a plain open() of a pipe waits for a writer, for
    // good. Opened without blocking (and never as a controlling terminal), the file is told
    // apart by fstat before a byte is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT || errno == ENOTDIR ? ReadFileResult::Missing : ReadFileResult::CannotOpen;
    }
    struct stat info {};
    ReadFileResult result = ReadFileResult::Ok;
    if (::fstat(fd, &info) != 0) {
        result = ReadFileResult::ReadFailed;
    } else if (!S_ISREG(info.st_mode)) {
        result = ReadFileResult::NotAFile;
    } else if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
        result = ReadFileResult::TooLarge;
    } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        result = ReadFileResult::ReadFailed;
    }
    if (result != ReadFileResult::Ok) {
        ::close(fd);
        return result;
    }
    file = std::make_unique<OwnedReadableFile<FileDescriptor>>(fd, static_cast<std::uint64_t>(info.st_size));
    return ReadFileResult::Ok;
}

AtomicWriteResult PosixFiles::replace(const std::string& path, std::span<const char> bytes, Durability durability)
{
    return replaceFile(path, durability, [&](int fd) { return writeAll(fd, bytes.data(), bytes.size()); });
}

void PosixFiles::removeStaleTemporaries(const std::string& folder, FunctionRef<bool(std::string_view name)> isTarget)
{
    vistorra::removeStaleTemporaries(folder, isTarget);
}

AtomicWriteResult copyFileAtomically(const std::string& from, const std::string& path, Durability durability)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) {
        return AtomicWriteResult::CannotCreate;
    }
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return AtomicWriteResult::CannotCreate;
    }
    const AtomicWriteResult result = replaceFile(path, durability, [&](int fd) { return copyAll(in, fd); });
    ::close(in);
    return result;
}

void removeStaleTemporaries(const std::string& folder, FunctionRef<bool(std::string_view name)> isTarget)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    removeStaleTemporariesAt(fd, isTarget);
    ::close(fd);
}

void removeStaleTemporariesAt(int folderFd, FunctionRef<bool(std::string_view name)> isTarget)
{
    // The listing gets a descriptor of its own, which closedir closes.
    const int listed = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    // A duplicate shares its reading position with folderFd: from the start.
    ::rewinddir(dir);
    // Names first: removing entries while the folder is read may make the reading skip some.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view target = targetOfTemporary(entry->d_name);
        if (!target.empty() && isTarget(target)) {
            stale.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : stale) {
        removeIfStale(folderFd, name.c_str());
    }
}

} // namespace vistorra
