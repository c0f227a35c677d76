#include "shells/linux/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vistorra {
namespace {

constexpr std::chrono::milliseconds kPollStep{10};

// Reaps the child if it has ended; its wait status, or -1 while it runs.
int reapIfEnded(pid_t pid)
{
    int status = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid) {
        return status;
    }
    // ECHILD: already reaped or never ours; either way it is gone.
    return got < 0 ? 0 : -1;
}

} // namespace

pid_t spawnChild(const std::string& program, const std::vector<std::string>& arguments,
                 const EnvironmentReader& environment, const std::vector<std::string>& passed)
{
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& p : passed) {
            replaced = replaced || name == p;
        }
        if (!replaced) {
            variables.emplace_back(text);
        }
    }
    for (const auto& p : passed) {
        const std::string value = environment(p.c_str());
        if (!value.empty()) {
            variables.push_back(p + "=" + value);
        }
    }
    std::vector<char*> envp;
    for (auto& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The helper starts with default signal handling and an empty mask, whatever ours are.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // PATH is looked up by posix_spawnp in our own environment; the child's PATH may differ.
    const int error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw ShellError("cannot start " + program + ": " + std::strerror(error));
    }
    return pid;
}

int waitChild(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int status = reapIfEnded(pid);
        if (status >= 0) {
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

void stopChild(pid_t pid, std::chrono::milliseconds grace)
{
    if (pid <= 0 || reapIfEnded(pid) >= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    waitChild(pid, grace);
}

bool programInPath(const std::string& program)
{
    if (program.find('/') != std::string::npos) {
        return ::access(program.c_str(), X_OK) == 0;
    }
    const char* variable = std::getenv("PATH");
    std::string path = variable ? variable : "";
    if (path.empty()) {
        path = "/usr/local/bin:/usr/bin:/bin";
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty()) {
            folder = ".";
        }
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

} // namespace vistorra
