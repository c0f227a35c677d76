#pragma once
// Real servers for the front end's tests: an Xvfb display that picks its own number, a
// private session bus, and helper programs (tray hosts) started beside them. Each lives as
// long as its object; nothing uses a fixed display number, socket path or /tmp name.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vistorra::testing {

// A child process with its output silenced; killed and reaped on destruction.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> argv, int outputFd = -1)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 2);
            ::dup2(null, 1);
            if (outputFd >= 0) {
                ::dup2(outputFd, 3);
            }
            std::vector<char*> args;
            for (auto& a : argv) {
                args.push_back(a.data());
            }
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    void stop()
    {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Reads one line a child writes to the pipe it got as fd 3.
inline std::string readLineFrom(int fd)
{
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0",
                                     "1024x768x24"},
            fds[1]);
        ::close(fds[1]);
        const std::string number = readLineFrom(fds[0]);
        ::close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
            ::setenv("DISPLAY", display_.c_str(), 1);
        }
    }
    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

// A private session bus; DBUS_SESSION_BUS_ADDRESS points to it while the object lives.
class SessionBus {
public:
    SessionBus()
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=3"}, fds[1]);
        ::close(fds[1]);
        address_ = readLineFrom(fds[0]);
        ::close(fds[0]);
        if (!address_.empty()) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        }
    }
    bool ok() const { return !address_.empty(); }

private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

} // namespace vistorra::testing
