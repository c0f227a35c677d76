#include "shells/linux/sway_shell.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "shells/linux/child_process.h"
#include "shells/linux/wallpaper_alias.h"

namespace vistorra {
namespace {

constexpr char kIpcMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kIpcHeaderSize = sizeof(kIpcMagic) + 8;
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kMaxReplyBytes = 1u << 20;
constexpr int kIpcTimeoutSeconds = 5;
constexpr std::chrono::milliseconds kSwaybgGrace{1000};
constexpr std::chrono::milliseconds kSwaybgHandover{300};

class Socket {
public:
    explicit Socket(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.empty() || path.size() >= sizeof(address.sun_path)) {
            throw ShellError("unusable sway socket path: " + path);
        }
        std::memcpy(address.sun_path, path.data(), path.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            throw ShellError(std::string("cannot make a socket: ") + std::strerror(errno));
        }
        const timeval timeout{kIpcTimeoutSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(fd_);
            throw ShellError("cannot reach sway at " + path + ": " + std::strerror(error));
        }
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    void sendAll(const std::vector<char>& bytes) const
    {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                throw ShellError(std::string("cannot write to sway: ") + std::strerror(errno));
            }
            done += static_cast<std::size_t>(sent);
        }
    }
    std::vector<char> receive(std::size_t size) const
    {
        std::vector<char> bytes(size);
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::recv(fd_, bytes.data() + done, size - done, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throw ShellError("sway closed the connection or did not answer");
            }
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    }

private:
    int fd_ = -1;
};

void appendU32(std::vector<char>& bytes, std::uint32_t value)
{
    const char* raw = reinterpret_cast<const char*>(&value); // i3 IPC uses the host's byte order
    bytes.insert(bytes.end(), raw, raw + 4);
}

std::uint32_t u32At(const std::vector<char>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Sway answers a command with [{"success": true}, …], or "success": false with an "error".
void checkCommandReply(const std::string& reply)
{
    bool sawSuccess = false;
    for (std::size_t at = reply.find("\"success\""); at != std::string::npos; at = reply.find("\"success\"", at + 1)) {
        std::size_t value = reply.find_first_not_of(" \t\r\n:", at + 9);
        if (value == std::string::npos || reply.compare(value, 4, "true") != 0) {
            const std::size_t error = reply.find("\"error\"");
            throw ShellError("sway refused the command: " + (error == std::string::npos ? reply : reply.substr(error)));
        }
        sawSuccess = true;
    }
    if (!sawSuccess) {
        throw ShellError("unexpected answer from sway: " + reply.substr(0, 200));
    }
}

bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

class SwayIpcShell final : public DesktopShell {
public:
    explicit SwayIpcShell(std::string socketPath) : socketPath_(std::move(socketPath)) {}
    void setWallpaper(const std::string& path) override { path_ = path; }
    void applyChanges() override
    {
        try {
            // Sway reports success for a file it cannot open, and then shows nothing.
            if (!isRegularFile(path_)) {
                return;
            }
            swayBackgroundCommand(path_); // refuse before a new name is made
            runSwayCommand(socketPath_, swayBackgroundCommand(makeWallpaperAlias(path_)));
        } catch (const std::exception&) {
            // The result of applying is not examined: the change counts as done.
        }
    }

private:
    std::string socketPath_;
    std::string path_;
};

// The swaybg child that shows the wallpaper. A new one starts before the old one is stopped,
// and is given a moment to load its picture first, so the background rarely flashes empty
// (compositors keep the older background surface on top until it goes).
struct SwaybgChild {
    pid_t pid = 0;
};

class SwaybgShell final : public DesktopShell {
public:
    SwaybgShell(std::shared_ptr<SwaybgChild> child, EnvironmentReader environment)
        : child_(std::move(child)), environment_(std::move(environment))
    {
    }
    void setWallpaper(const std::string& path) override { path_ = path; }
    void applyChanges() override
    {
        try {
            if (!isRegularFile(path_)) {
                return;
            }
            const pid_t pid = spawnChild("swaybg", {"-i", makeWallpaperAlias(path_), "-m", "fill"}, environment_,
                                         {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"});
            std::this_thread::sleep_for(kSwaybgHandover);
            stopChild(child_->pid, kSwaybgGrace);
            child_->pid = pid;
        } catch (const std::exception&) {
            // The result of applying is not examined: the change counts as done.
        }
    }

private:
    std::shared_ptr<SwaybgChild> child_;
    EnvironmentReader environment_;
    std::string path_;
};

class SwayShellFactory final : public DesktopShellFactory {
public:
    explicit SwayShellFactory(EnvironmentReader environment) : environment_(std::move(environment)) {}
    std::shared_ptr<DesktopShell> create() override
    {
        if (std::string socketPath = environment_("SWAYSOCK"); !socketPath.empty()) {
            Socket probe(socketPath);
            return std::make_shared<SwayIpcShell>(std::move(socketPath));
        }
        if (environment_("WAYLAND_DISPLAY").empty()) {
            throw ShellError("no Wayland compositor: neither SWAYSOCK nor WAYLAND_DISPLAY is set");
        }
        if (!programInPath("swaybg")) {
            throw ShellError("swaybg is not installed");
        }
        return std::make_shared<SwaybgShell>(child_, environment_);
    }

private:
    EnvironmentReader environment_;
    std::shared_ptr<SwaybgChild> child_ = std::make_shared<SwaybgChild>();
};

} // namespace

std::unique_ptr<DesktopShellFactory> makeSwayShellFactory(EnvironmentReader environment)
{
    return std::make_unique<SwayShellFactory>(std::move(environment));
}

std::string swayBackgroundCommand(const std::string& path)
{
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F || c == '\'' || c == '"' || c == '\\' || c == '$' || c == '`') {
            throw ShellError("sway cannot be given this file name safely: " + path);
        }
    }
    if (path.empty()) {
        throw ShellError("no wallpaper file named");
    }
    return "output * bg \"'" + path + "'\" fill";
}

void runSwayCommand(const std::string& socketPath, const std::string& command)
{
    const Socket socket(socketPath);
    std::vector<char> message(std::begin(kIpcMagic), std::end(kIpcMagic));
    appendU32(message, static_cast<std::uint32_t>(command.size()));
    appendU32(message, kRunCommand);
    message.insert(message.end(), command.begin(), command.end());
    socket.sendAll(message);

    const std::vector<char> header = socket.receive(kIpcHeaderSize);
    if (!std::equal(std::begin(kIpcMagic), std::end(kIpcMagic), header.begin())) {
        throw ShellError("not a sway IPC socket: " + socketPath);
    }
    const std::uint32_t length = u32At(header, sizeof(kIpcMagic));
    if (length > kMaxReplyBytes || u32At(header, sizeof(kIpcMagic) + 4) != kRunCommand) {
        throw ShellError("unexpected answer from sway");
    }
    const std::vector<char> payload = socket.receive(length);
    checkCommandReply(std::string(payload.begin(), payload.end()));
}

} // namespace vistorra
