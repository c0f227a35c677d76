// Runs the test binary inside a session of its own: a private session bus (dbus-run-session)
// and a fresh home, so the real settings stores (dconf, xfconfd) write into a temporary folder
// and nothing reaches the desktop of whoever runs the tests, nor another test running at once.
// Linked into a test binary, it takes over before main: the process restarts itself under
// dbus-run-session and passes on its exit status.
// The bus starts on demand only the settings stores the tests drive (dconf, xfconfd): with the
// system's own list it would also start whatever other desktops are installed offer (xfdesktop
// asks for a file manager, and gets Nautilus when GNOME is there), so that what a test sees
// would depend on the machine.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/session_bus_config.h"

namespace {

constexpr const char* kMarker = "VISTORRA_PRIVATE_SESSION";

std::vector<std::string> ownArguments()
{
    std::vector<std::string> arguments;
    FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (!file) {
        return arguments;
    }
    std::string current;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\0') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(c);
        }
    }
    std::fclose(file);
    return arguments;
}

int restartInPrivateSession()
{
    if (std::getenv(kMarker)) {
        return 0;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "vistorra-session-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::_Exit(1);
    }
    const std::string home = pattern;
    for (const char* sub : {"/config", "/cache", "/data", "/runtime"}) {
        ::mkdir((home + sub).c_str(), 0700);
    }
    ::setenv(kMarker, home.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "GSETTINGS_BACKEND",
                             "GSETTINGS_SCHEMA_DIR", "XDG_CURRENT_DESKTOP", "SESSION_MANAGER"}) {
        ::unsetenv(name);
    }

    std::vector<std::string> arguments = ownArguments();
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<char*> argv;
    std::string runner = "dbus-run-session";
    std::string configuration =
        "--config-file=" +
        vistorra::testing::writeSessionBusConfig(home + "/bus", {"ca.desrt.dconf.service", "org.xfce.Xfconf.service"});
    std::string separator = "--";
    std::string program = self.string();
    argv.push_back(runner.data());
    argv.push_back(configuration.data());
    argv.push_back(separator.data());
    argv.push_back(program.data());
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        argv.push_back(arguments[i].data());
    }
    argv.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        std::perror("dbus-run-session");
        std::_Exit(127);
    }
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::_Exit(child < 0 ? 1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

const int kRestarted = restartInPrivateSession();

} // namespace
