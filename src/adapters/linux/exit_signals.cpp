#include "adapters/linux/exit_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace vistorra {
namespace {

int writeEnd = -1;

void onExitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request to end; the byte is not needed.
    [[maybe_unused]] const ssize_t ignored = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

int watchExitSignals()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = onExitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    return fds[0];
}

bool takeExitSignals(int fd)
{
    bool came = false;
    char buffer[64];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            came = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return came;
    }
}

} // namespace vistorra
