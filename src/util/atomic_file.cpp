#include "util/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vistorra {
namespace {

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

} // namespace

AtomicWriteResult writeFileAtomically(const std::string& path, std::span<const char> bytes, Durability durability)
{
    // A hidden name in the same folder, so the rename stays on one file system.
    const auto slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string temp = path.substr(0, nameStart) + "." + path.substr(nameStart) + ".XXXXXX";

    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return AtomicWriteResult::CannotCreate;
    }
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    mode_t mode = 0644;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0644 & ~mask;
    }
    ::fchmod(fd, mode);

    const bool ok = writeAll(fd, bytes.data(), bytes.size()) && (durability == Durability::NoSync || ::fsync(fd) == 0);
    if (::close(fd) != 0 || !ok) {
        ::unlink(temp.c_str());
        return AtomicWriteResult::WriteFailed;
    }
    // Renamed over an existing file, ext4 starts writing the new one out at once (its guard
    // for writers that skip fsync), which takes longer than writing it did. A file that need not
    // reach the disk instead trades names with the old one, which is then unlinked: readers of
    // the name still see one whole file or the other.
    if (durability == Durability::NoSync && exists && S_ISREG(old.st_mode) &&
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(temp.c_str()); // now the old content
        return AtomicWriteResult::Ok;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return AtomicWriteResult::RenameFailed;
    }
    return AtomicWriteResult::Ok;
}

} // namespace vistorra
