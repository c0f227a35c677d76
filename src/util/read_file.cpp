#include "util/read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vistorra {

ReadFileResult readWholeFile(const std::string& path, std::uint64_t maxSize, std::vector<std::uint8_t>& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ReadFileResult::CannotOpen;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return ReadFileResult::ReadFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        return ReadFileResult::NotAFile;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
        return ReadFileResult::TooLarge;
    }
    out.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Shrunk while we read: what is there is all there is.
            if (got == 0) {
                out.resize(done);
                return ReadFileResult::Ok;
            }
            return ReadFileResult::ReadFailed;
        }
        done += static_cast<std::size_t>(got);
    }
    return ReadFileResult::Ok;
}

} // namespace vistorra
