#pragma once
// Servers the tests run against (Xvfb, a session bus, sway, pcmanfm-qt, tray hosts): started from
// an argument vector, each on names it chooses itself, stopped when the test ends.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/session_bus_config.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vistorra::testing {

// A child process, killed and reaped when this goes away.
class Child {
public:
    Child() = default;
    // extraEnvironment entries ("NAME=value") are added to ours, replacing ours of that name. Descriptors without
    // FD_CLOEXEC (a pipe for -displayfd) stay open in the child. It starts in workingDirectory when one is given.
    explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
                   bool quiet = true, const std::string& workingDirectory = {})
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& extra : extraEnvironment) {
                replaced = replaced || extra.starts_with(name);
            }
            if (!replaced) {
                env.emplace_back(entry);
            }
        }
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (auto& a : args) {
            argp.push_back(a.data());
        }
        argp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        if (!workingDirectory.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
        }
        if (::posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(); }
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&& other) noexcept
    {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
        return *this;
    }

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Waits for the child to end by itself; its exit code, or -1.
    int wait(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    void stop()
    {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Resident memory in KiB, from /proc.
    long residentKib() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string word;
        while (status >> word) {
            if (word == "VmRSS:") {
                long kib = 0;
                status >> kib;
                return kib;
            }
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
};

// Polls condition until it holds, or the bound has passed (false then).
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Reads what a child writes to the pipe's read end, up to a newline, within the timeout.
inline std::string readLine(int fd, std::chrono::milliseconds timeout)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

// An X server (Xvfb, Xephyr, Xorg) on a display number it picks itself (-displayfd), kept alive
// without clients (-noreset) so a RetainPermanent pixmap outlives its setter. argv is the
// server and its own arguments; display() is empty when it did not start.
class XServer {
public:
    explicit XServer(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment = {})
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp"});
        server_ = Child(argv, extraEnvironment);
        ::close(fds[1]);
        // Xorg takes a few seconds to start on a loaded machine.
        const std::string number = readLine(fds[0], std::chrono::seconds(60));
        ::close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    const std::string& display() const { return display_; }
    Child& server() { return server_; }

private:
    Child server_;
    std::string display_;
};

// An Xvfb with one X screen per entry ("WIDTHxHEIGHTxDEPTH").
class Xvfb : public XServer {
public:
    explicit Xvfb(const std::vector<std::string>& screens) : XServer(argvFor(screens)) {}

private:
    static std::vector<std::string> argvFor(const std::vector<std::string>& screens)
    {
        std::vector<std::string> argv{"Xvfb"};
        for (std::size_t i = 0; i < screens.size(); ++i) {
            argv.insert(argv.end(), {"-screen", std::to_string(i), screens[i]});
        }
        return argv;
    }
};

// A private session bus that starts no service on demand (session_bus_config.h), on an address
// it picks itself.
class SessionBus {
public:
    SessionBus()
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        daemon_ = Child({"dbus-daemon", "--config-file=" + writeSessionBusConfig(folder_.path()), "--nofork",
                         "--nopidfile", "--print-address=" + std::to_string(fds[1])});
        ::close(fds[1]);
        address_ = readLine(fds[0], std::chrono::seconds(20));
        ::close(fds[0]);
    }
    const std::string& address() const { return address_; }

private:
    TempDir folder_;
    Child daemon_;
    std::string address_;
};

} // namespace vistorra::testing
