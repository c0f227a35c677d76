#include "platform/posix/posix_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "util/path.h"

namespace vistorra {
namespace {

class PosixReadableFile final : public ReadableFile {
public:
    PosixReadableFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~PosixReadableFile() override { ::close(fd_); }
    PosixReadableFile(const PosixReadableFile&) = delete;
    PosixReadableFile& operator=(const PosixReadableFile&) = delete;

    std::uint64_t size() const override { return size_; }
    long long read(std::uint8_t* into, std::size_t length) override
    {
        for (;;) {
            const ssize_t got = ::read(fd_, into, length);
            if (got >= 0) {
                return got;
            }
            if (errno != EINTR) {
                return -1;
            }
        }
    }

private:
    int fd_;
    std::uint64_t size_;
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

} // namespace

ReadFileResult PosixFiles::open(const std::string& path, std::uint64_t maxSize, std::unique_ptr<ReadableFile>& file)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    }
    if (result != ReadFileResult::Ok) {
        ::close(fd);
        return result;
    }
    file = std::make_unique<PosixReadableFile>(fd, static_cast<std::uint64_t>(info.st_size));
    return ReadFileResult::Ok;
}

AtomicWriteResult PosixFiles::replace(const std::string& path, std::span<const char> bytes, Durability durability)
{
    // A hidden name in the same folder, so the rename stays on one file system.
    const std::size_t nameStart = path.size() - path::baseName(path).size();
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

Files& systemFiles()
{
    static PosixFiles files;
    return files;
}

} // namespace vistorra
