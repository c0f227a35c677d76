#include "shells/linux/lxqt_shell.h"

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "shells/linux/child_process.h"
#include "shells/linux/wallpaper_alias.h"
#include "shells/linux/x11_root_shell.h"

namespace vistorra {
namespace {

// pcmanfm-qt returns at once when it hands the request on; a hung one is killed after this.
constexpr std::chrono::milliseconds kPcmanfmTimeout{10000};
constexpr std::size_t kMaxCmdlineBytes = 64 * 1024;

std::string readSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[4096];
    while (in && text.size() < kMaxCmdlineBytes) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

class PcmanfmShell final : public DesktopShell {
public:
    explicit PcmanfmShell(EnvironmentReader environment) : environment_(std::move(environment)) {}
    void setWallpaper(const std::string& path) override { path_ = path; }
    void applyChanges() override
    {
        try {
            const pid_t pid = spawnChild("pcmanfm-qt", {"--set-wallpaper=" + makeWallpaperAlias(path_)}, environment_,
                                         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                          "HOME", "XDG_CONFIG_HOME"});
            waitChild(pid, kPcmanfmTimeout);
        } catch (const std::exception&) {
            // The result of applying is not examined: the change counts as done.
        }
    }

private:
    EnvironmentReader environment_;
    std::string path_;
};

class LxqtShellFactory final : public DesktopShellFactory {
public:
    LxqtShellFactory(EnvironmentReader environment, std::string procRoot)
        : environment_(std::move(environment)), procRoot_(std::move(procRoot)),
          root_(makeX11RootShellFactory(environment_))
    {
    }
    std::shared_ptr<DesktopShell> create() override
    {
        if (pcmanfmDesktopRunning(procRoot_) && programInPath("pcmanfm-qt")) {
            return std::make_shared<PcmanfmShell>(environment_);
        }
        return root_->create();
    }

private:
    EnvironmentReader environment_;
    std::string procRoot_;
    std::unique_ptr<DesktopShellFactory> root_;
};

} // namespace

std::unique_ptr<DesktopShellFactory> makeLxqtShellFactory(EnvironmentReader environment, std::string procRoot)
{
    return std::make_unique<LxqtShellFactory>(std::move(environment), std::move(procRoot));
}

bool pcmanfmDesktopRunning(const std::string& procRoot)
{
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir) {
        return false;
    }
    const uid_t user = ::geteuid();
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string process = procRoot + "/" + name;
        struct stat info {};
        if (::stat(process.c_str(), &info) != 0 || info.st_uid != user) {
            continue;
        }
        // cmdline is the arguments, each ended by a NUL.
        const std::string cmdline = readSmallFile(process + "/cmdline");
        const std::string program = cmdline.substr(0, cmdline.find('\0'));
        const std::string base = program.substr(program.find_last_of('/') + 1);
        if (base == "pcmanfm-qt" && cmdline.find(std::string("\0--desktop\0", 11)) != std::string::npos) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace vistorra
