#pragma once
// A full disk, simulated: the body runs in a forked child whose files cannot grow past a few
// bytes (RLIMIT_FSIZE, with SIGXFSZ ignored so that write() fails with EFBIG instead of
// killing the process). Works as root too, where permissions stop nothing.

#include <csignal>
#include <functional>
#include <string>

#include "settings/error_of.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vistorra::testing {

// Runs body in the child and returns what it returned, or "child failed" when the child did
// not end normally.
inline std::string runOnFullDisk(const std::function<std::string()>& body, rlim_t maxFileSize = 16)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{maxFileSize, maxFileSize};
        std::string result = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? body() : "setrlimit failed";
        const char* data = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            const ssize_t written = ::write(fds[1], data, left);
            if (written <= 0) {
                break;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed";
    }
    return result;
}

} // namespace vistorra::testing
