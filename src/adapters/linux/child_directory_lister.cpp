#include "adapters/linux/child_directory_lister.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "adapters/linux/posix_directory_lister.h"

namespace vistorra {
namespace {

constexpr std::size_t kBlock = 64 * 1024;

// The records of getdents64.
struct DirectoryRecord {
    std::uint64_t inode;
    std::int64_t offset;
    std::uint16_t length;
    std::uint8_t type;
    char name[1];
};

// Moves all of length bytes through read or write, as pipes take them in parts.
template <typename Byte, typename Transfer> bool transferAll(Transfer transfer, int fd, Byte* at, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = transfer(fd, at, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* into, std::size_t length)
{
    return transferAll(::read, fd, static_cast<char*>(into), length);
}

bool writeAll(int fd, const void* from, std::size_t length)
{
    return transferAll(::write, fd, static_cast<const char*>(from), length);
}

// The helper: a fork of a program with threads, so only system calls from here on, on its
// own stack. Requests on 0, answers on 1; it ends when the program closes its end.
[[noreturn]] void serveListings()
{
    char path[PATH_MAX + 1];
    alignas(8) char block[kBlock];
    for (;;) {
        std::uint32_t length = 0;
        if (!readAll(0, &length, sizeof length) || length > PATH_MAX || !readAll(0, path, length)) {
            ::_exit(0);
        }
        path[length] = '\0';
        const int folder = length == 0 ? -1 : ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            for (;;) {
                const long n = ::syscall(SYS_getdents64, folder, block, sizeof block);
                if (n <= 0) {
                    break;
                }
                const auto size = static_cast<std::uint32_t>(n);
                if (!writeAll(1, &size, sizeof size) || !writeAll(1, block, size)) {
                    ::_exit(0);
                }
            }
            ::close(folder);
        }
        const std::uint32_t end = 0;
        if (!writeAll(1, &end, sizeof end)) {
            ::_exit(0);
        }
    }
}

} // namespace

ChildDirectoryLister::~ChildDirectoryLister()
{
    stop();
}

bool ChildDirectoryLister::start()
{
    int requests[2];
    int responses[2];
    if (::pipe2(requests, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(responses, O_CLOEXEC) != 0) {
        ::close(requests[0]);
        ::close(requests[1]);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(requests[0], 0) < 0 || ::dup2(responses[1], 1) < 0) {
            ::_exit(0);
        }
        if (::syscall(SYS_close_range, 2, ~0U, 0) != 0) {
            for (int fd = 2; fd < 65536; ++fd) {
                ::close(fd);
            }
        }
        // The program's handlers write to its pipes, closed here; the helper ends by default.
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
            ::signal(signal, SIG_DFL);
        }
        serveListings();
    }
    ::close(requests[0]);
    ::close(responses[1]);
    if (pid < 0) {
        ::close(requests[1]);
        ::close(responses[0]);
        return false;
    }
    pid_ = pid;
    requests_ = requests[1];
    responses_ = responses[0];
    return true;
}

void ChildDirectoryLister::stop()
{
    if (pid_ < 0) {
        return;
    }
    ::close(requests_);
    ::close(responses_);
    // A helper held by a folder that does not answer cannot be reaped now; it ends on its own.
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, WNOHANG);
    pid_ = requests_ = responses_ = -1;
}

void ChildDirectoryLister::list(const std::string& folder, FunctionRef<Visit(std::string_view name)> visit)
{
    // An empty path would open the current directory; it names no folder of the list.
    if (folder.empty() || folder.size() > PATH_MAX) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (pid_ < 0 && !start()) {
        PosixDirectoryLister().list(folder, visit);
        return;
    }
    const auto length = static_cast<std::uint32_t>(folder.size());
    if (!writeAll(requests_, &length, sizeof length) || !writeAll(requests_, folder.data(), folder.size())) {
        stop();
        return;
    }
    std::vector<char> block(kBlock);
    bool visiting = true;
    for (;;) {
        std::uint32_t size = 0;
        if (!readAll(responses_, &size, sizeof size) || size > kBlock || !readAll(responses_, block.data(), size)) {
            stop();
            return;
        }
        if (size == 0) {
            return;
        }
        // After a stop the rest is read all the same, so that the next answer starts clean.
        for (std::uint32_t at = 0; visiting && at + offsetof(DirectoryRecord, name) < size;) {
            DirectoryRecord record;
            std::memcpy(&record, block.data() + at, offsetof(DirectoryRecord, name));
            if (record.length <= offsetof(DirectoryRecord, name) || at + record.length > size) {
                break;
            }
            const char* name = block.data() + at + offsetof(DirectoryRecord, name);
            const std::size_t nameLength = ::strnlen(name, record.length - offsetof(DirectoryRecord, name));
            visiting = visit(std::string_view(name, nameLength)) == Visit::Continue;
            at += record.length;
        }
    }
}

std::optional<FileStamp> ChildDirectoryLister::stamp(const std::string& path)
{
    return PosixDirectoryLister().stamp(path);
}

} // namespace vistorra
