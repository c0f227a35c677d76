#include "decoder_services/linux/postscript_sandbox.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "codecs/bitmap.h"
#include "codecs/decode_limits.h"

namespace vistorra {
namespace {

using Clock = std::chrono::steady_clock;

// Header comments come first; a trailer with an "(atend)" box comes last.
constexpr std::size_t kCommentWindow = 64 * 1024;
// No sane page is larger than this many points a side (about 35 m).
constexpr double kMaxPoints = 100000;
constexpr std::size_t kMaxPpmHeader = 256;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

std::string_view asText(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The header comments: from the start to "%%EndComments", or else to the first line that is
// not a comment. A box after them belongs to the page or to an embedded document.
std::string_view headerComments(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == '%' && text.compare(at, 13, "%%EndComments") != 0) {
        const std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) {
            return text;
        }
        at = text.find_first_not_of("\r\n", end);
        if (at == std::string_view::npos) {
            return text;
        }
    }
    return text.substr(0, at);
}

// The value after the first line in text that begins with key, or empty.
std::string_view firstCommentValue(std::string_view text, std::string_view key)
{
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos) {
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r') {
            const std::size_t start = at + key.size();
            const std::size_t end = text.find_first_of("\r\n", start);
            return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        }
        at += key.size();
    }
    return {};
}

// The value after the last line in text that begins with key, or empty.
std::string_view lastCommentValue(std::string_view text, std::string_view key)
{
    std::string_view found;
    std::size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos) {
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r') {
            const std::size_t start = at + key.size();
            const std::size_t end = text.find_first_of("\r\n", start);
            found = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        }
        at += key.size();
    }
    return found;
}

std::optional<EpsBoundingBox> parseBox(std::string_view value)
{
    double numbers[4];
    const char* p = value.data();
    const char* end = value.data() + value.size();
    for (double& n : numbers) {
        while (p < end && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        const auto [next, error] = std::from_chars(p, end, n);
        if (error != std::errc{} || !std::isfinite(n) || std::fabs(n) > kMaxPoints) {
            return std::nullopt;
        }
        p = next;
    }
    const EpsBoundingBox box{numbers[0], numbers[1], numbers[2], numbers[3]};
    if (!(box.right > box.left) || !(box.top > box.bottom)) {
        return std::nullopt;
    }
    return box;
}

using CommentValue = std::string_view (*)(std::string_view text, std::string_view key);

std::optional<EpsBoundingBox> boxIn(std::string_view comments, CommentValue value)
{
    if (auto fine = parseBox(value(comments, "%%HiResBoundingBox:"))) {
        return fine;
    }
    return parseBox(value(comments, "%%BoundingBox:"));
}

void setRlimit(int resource, std::uint64_t value)
{
    const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    ::setrlimit(resource, &limit);
}

// Every process of a sandbox is in one process group, led by a keeper process of ours that
// holds no file of the program's. The group is killed as a whole when the drawing ends or runs
// out of time, and the keeper kills it when the program ends in any way (its pipe's other end
// closes): bubblewrap's own guard (--die-with-parent) leaves a moment at the sandbox's start
// in which its inner process, killed around, would stay for good.
struct Sandbox {
    pid_t keeper = -1;
    Fd output;
    Fd status;
    Fd programAlive; // the write end of the keeper's pipe
};

// Descriptors inside the sandbox: the document and bubblewrap's status reports, past the
// standard three; nothing else of the program's goes in.
constexpr int kDocumentFd = 3;
constexpr int kStatusFd = 4;

// Closes every descriptor from first on; async-signal-safe.
void closeFrom(int first)
{
    if (::syscall(SYS_close_range, first, ~0U, 0) == 0) {
        return;
    }
    for (int fd = first; fd < 65536; ++fd) {
        ::close(fd);
    }
}

// Starts Ghostscript in the sandbox with the document as /document.eps; its raster comes out
// of `output` and bubblewrap's status reports out of `status`.
bool startSandbox(const std::string& bubblewrap, const std::string& ghostscript, int documentFd, double dotsPerInch,
                  const SandboxedPostScript::Options& options, Sandbox& sandbox)
{
    int outputPipe[2];
    int statusPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        return false;
    }
    Fd outputRead(outputPipe[0]);
    Fd outputWrite(outputPipe[1]);
    if (::pipe2(statusPipe, O_CLOEXEC) != 0) {
        return false;
    }
    Fd statusRead(statusPipe[0]);
    Fd statusWrite(statusPipe[1]);
    int alivePipe[2];
    if (::pipe2(alivePipe, O_CLOEXEC) != 0) {
        return false;
    }
    Fd aliveRead(alivePipe[0]);
    Fd aliveWrite(alivePipe[1]);

    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "-r%.4f", dotsPerInch);
    std::vector<std::string> args{
        bubblewrap, "--unshare-all", "--die-with-parent", "--clearenv", "--setenv", "PATH", "/usr/bin:/bin", "--setenv",
        "HOME", "/tmp", "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64",
        "--symlink", "usr/bin", "/bin", "--ro-bind-try", "/etc/fonts", "/etc/fonts", "--ro-bind-try",
        "/etc/ghostscript", "/etc/ghostscript", "--ro-bind-try", "/var/lib/ghostscript", "/var/lib/ghostscript",
        "--proc", "/proc", "--dev", "/dev", "--size", std::to_string(options.scratchLimit), "--tmpfs", "/tmp",
        "--perms", "0444", "--ro-bind-data", std::to_string(kDocumentFd), "/document.eps",
        // Only /tmp, bounded above, may be written: the root and
        // /etc (bubblewrap's own tmpfs) and /dev with /dev/shm are
        // made read-only once they hold what they need.
        "--remount-ro", "/", "--remount-ro", "/dev", "--json-status-fd", std::to_string(kStatusFd), "--chdir", "/tmp"};
    if (::geteuid() == 0) {
        args.insert(args.begin() + 1, {"--cap-drop", "ALL"});
    }
    args.insert(args.end(), {ghostscript, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dEPSCrop",
                             resolution, "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sDEVICE=ppmraw",
                             "-sstdout=%stderr", "-sOutputFile=-", "/document.eps"});
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::uint64_t cpuSeconds =
        static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(options.timeLimit).count()) + 1;

    // Only async-signal-safe calls in the children, up to exec.
    const pid_t keeper = ::fork();
    if (keeper < 0) {
        return false;
    }
    if (keeper == 0) {
        // A session of its own, without a terminal (so nothing in the sandbox can reach the
        // program's), and with it the process group that every process of the sandbox joins.
        ::setsid();
        const pid_t bubblewrapPid = ::fork();
        if (bubblewrapPid == 0) {
            const int devNull = ::open("/dev/null", O_RDWR);
            const int document = ::fcntl(documentFd, F_DUPFD, 16);
            const int status = ::fcntl(statusPipe[1], F_DUPFD, 16);
            const int output = ::fcntl(outputPipe[1], F_DUPFD, 16);
            if (devNull < 0 || document < 0 || status < 0 || output < 0 || ::dup2(devNull, 0) < 0 ||
                ::dup2(output, 1) < 0 || ::dup2(devNull, 2) < 0 || ::dup2(document, kDocumentFd) < 0 ||
                ::dup2(status, kStatusFd) < 0) {
                ::_exit(127);
            }
            closeFrom(kStatusFd + 1);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            setRlimit(RLIMIT_AS, options.memoryLimit);
            setRlimit(RLIMIT_CPU, cpuSeconds);
            setRlimit(RLIMIT_CORE, 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // The keeper keeps only its pipe, and waits for the program's end; the program kills
        // the group (the keeper with it) when the drawing ends first.
        if (bubblewrapPid < 0 || ::dup2(alivePipe[0], 0) < 0) {
            ::kill(0, SIGKILL);
            ::_exit(127);
        }
        closeFrom(1);
        pollfd watched{0, POLLIN, 0};
        while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
        }
        ::kill(0, SIGKILL);
        ::_exit(0);
    }
    sandbox.keeper = keeper;
    // The write ends close as this returns: the children hold their own copies.
    sandbox.output.reset(outputRead.release());
    sandbox.status.reset(statusRead.release());
    sandbox.programAlive.reset(aliveWrite.release());
    return true;
}

// Kills every process of the sandbox and reaps the keeper; its children are the system's to
// reap.
void killAndReap(const Sandbox& sandbox)
{
    ::kill(-sandbox.keeper, SIGKILL);
    int status = 0;
    while (::waitpid(sandbox.keeper, &status, 0) < 0 && errno == EINTR) {
    }
}

// Where an executable lies, looked up in PATH as a shell would; empty when not found.
std::string findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty()) {
            std::string candidate = std::string(dir) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return {};
}

// Reads a binary PPM from the sandbox's output into a 24-bit bitmap, within the deadline.
class PpmReader {
public:
    PpmReader(const EpsRaster& expected, const DecodeLimits& limits, Bitmap& out)
        : expected_(expected), limits_(limits), out_(out)
    {
    }

    // Takes the next bytes; false once the picture is complete or the stream is wrong.
    bool take(const std::uint8_t* data, std::size_t size)
    {
        while (size > 0 && !done()) {
            if (width_ == 0) {
                header_.push_back(static_cast<char>(*data++));
                --size;
                if (!parseHeader()) {
                    return false;
                }
                continue;
            }
            const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
            const std::size_t n = std::min(size, rowBytes - column_);
            std::uint8_t* row = out_.row(static_cast<std::int32_t>(row_));
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t at = column_ + i;
                row[at - at % 3 + 2 - at % 3] = data[i]; // RGB in, BGR out
            }
            column_ += n;
            data += n;
            size -= n;
            if (column_ == rowBytes) {
                column_ = 0;
                ++row_;
            }
        }
        return !done() && status_ == DecodeStatus::Ok;
    }

    bool done() const { return width_ > 0 && row_ == height_; }
    DecodeStatus status() const { return status_ != DecodeStatus::Ok ? status_ : DecodeStatus::Corrupt; }

private:
    // Parses once the header is whole: "P6", width, height and maxval, separated by white
    // space (comments allowed), then one white-space byte.
    bool parseHeader()
    {
        if (header_.size() > kMaxPpmHeader) {
            status_ = DecodeStatus::Corrupt;
            return false;
        }
        std::int64_t fields[3];
        std::size_t count = 0;
        std::size_t at = 2;
        if (header_.size() < 2) {
            return true;
        }
        if (header_.compare(0, 2, "P6") != 0) {
            status_ = DecodeStatus::Corrupt;
            return false;
        }
        while (count < 3) {
            while (at < header_.size() &&
                   (std::isspace(static_cast<unsigned char>(header_[at])) || header_[at] == '#')) {
                if (header_[at] == '#') {
                    const std::size_t end = header_.find('\n', at);
                    if (end == std::string::npos) {
                        return true;
                    }
                    at = end;
                }
                ++at;
            }
            std::size_t end = at;
            while (end < header_.size() && std::isdigit(static_cast<unsigned char>(header_[end]))) {
                ++end;
            }
            if (end == header_.size()) {
                return true; // the number may go on
            }
            if (end == at || end - at > 9) {
                status_ = DecodeStatus::Corrupt;
                return false;
            }
            std::from_chars(header_.data() + at, header_.data() + end, fields[count++]);
            at = end;
        }
        if (at >= header_.size()) {
            return true;
        }
        if (at + 1 != header_.size() || fields[2] != 255) {
            status_ = DecodeStatus::Corrupt;
            return false;
        }
        // Ghostscript rounds the box to whole pixels its own way: a pixel either side of ours.
        if (std::llabs(fields[0] - expected_.width) > 2 || std::llabs(fields[1] - expected_.height) > 2) {
            status_ = DecodeStatus::Corrupt;
            return false;
        }
        const DecodeStatus allocated =
            out_.allocate({static_cast<std::int32_t>(fields[0]), static_cast<std::int32_t>(fields[1]), 24}, limits_);
        if (allocated != DecodeStatus::Ok) {
            status_ = allocated;
            return false;
        }
        width_ = fields[0];
        height_ = fields[1];
        return true;
    }

    EpsRaster expected_;
    const DecodeLimits& limits_;
    Bitmap& out_;
    std::string header_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::int64_t row_ = 0;
    std::size_t column_ = 0;
    DecodeStatus status_ = DecodeStatus::Ok;
};

// Ghostscript crops to the bounding box, and shows the page at the end when the document does
// not, only for a document whose first line says it is encapsulated ("EPSF"). Files named
// .eps that leave that out (and often their showpage with it) get that first line, and the box
// read here, put before them; their own first line is then a comment.
std::string encapsulatedHeaderFor(std::span<const std::uint8_t> document, const EpsBoundingBox& box)
{
    const std::string_view text = asText(document);
    const std::string_view firstLine = text.substr(0, std::min(text.find_first_of("\r\n"), kCommentWindow));
    if (firstLine.find("EPSF") != std::string_view::npos) {
        return {};
    }
    char header[256];
    std::snprintf(header, sizeof header,
                  "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: %.0f %.0f %.0f %.0f\n%%%%HiResBoundingBox: %.6f %.6f "
                  "%.6f %.6f\n",
                  std::floor(box.left), std::floor(box.bottom), std::ceil(box.right), std::ceil(box.top), box.left,
                  box.bottom, box.right, box.top);
    return header;
}

bool writeAll(int fd, std::string_view bytes)
{
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<EpsBoundingBox> readEpsBoundingBox(std::span<const std::uint8_t> document)
{
    const std::string_view text = asText(document);
    const std::string_view header = headerComments(text.substr(0, kCommentWindow));
    if (auto box = boxIn(header, firstCommentValue)) {
        return box;
    }
    if (firstCommentValue(header, "%%BoundingBox:").find("(atend)") == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t tail = text.size() > kCommentWindow ? text.size() - kCommentWindow : 0;
    return boxIn(text.substr(tail), lastCommentValue);
}

EpsRaster epsRasterFor(const EpsBoundingBox& box, std::int64_t maxSide)
{
    EpsRaster raster;
    const double widthPoints = box.right - box.left;
    const double heightPoints = box.top - box.bottom;
    const double longest = std::max(widthPoints, heightPoints) * raster.dotsPerInch / 72;
    if (longest > static_cast<double>(maxSide)) {
        raster.dotsPerInch *= static_cast<double>(maxSide) / longest;
    }
    const auto pixels = [&](double points) {
        const double exact = points * raster.dotsPerInch / 72;
        return std::max<std::int64_t>(
            1, std::min<std::int64_t>(maxSide, static_cast<std::int64_t>(std::ceil(exact - 1e-6))));
    };
    raster.width = pixels(widthPoints);
    raster.height = pixels(heightPoints);
    return raster;
}

DecodeStatus SandboxedPostScript::renderPostScript(std::span<const std::uint8_t> document, const DecodeLimits& limits,
                                                   Bitmap& out) const
{
    out = Bitmap{};
    const std::string bubblewrap = findProgram(options_.bubblewrap);
    const std::string ghostscript = findProgram(options_.ghostscript);
    // Inside the sandbox only /usr is there.
    if (bubblewrap.empty() || ghostscript.rfind("/usr/", 0) != 0) {
        return DecodeStatus::Unsupported;
    }
    const std::optional<EpsBoundingBox> box = readEpsBoundingBox(document);
    if (!box) {
        return DecodeStatus::Corrupt;
    }
    const EpsRaster raster = epsRasterFor(*box, options_.maxSide);
    if (const DecodeStatus fits = checkBitmapLimits(
            limits, {static_cast<std::int32_t>(raster.width), static_cast<std::int32_t>(raster.height), 24});
        fits != DecodeStatus::Ok) {
        return fits;
    }

    Fd data(::memfd_create("document.eps", MFD_CLOEXEC));
    if (data.get() < 0) {
        return DecodeStatus::Unsupported;
    }
    if (!writeAll(data.get(), encapsulatedHeaderFor(document, *box)) || !writeAll(data.get(), asText(document))) {
        return DecodeStatus::Io;
    }
    ::lseek(data.get(), 0, SEEK_SET);

    Sandbox sandbox;
    const auto deadline = Clock::now() + options_.timeLimit;
    if (!startSandbox(bubblewrap, ghostscript, data.get(), raster.dotsPerInch, options_, sandbox)) {
        return DecodeStatus::Unsupported;
    }
    data.reset();

    PpmReader reader(raster, limits, out);
    std::string status;
    bool reading = true;
    bool statusOpen = true;
    std::uint8_t buffer[64 * 1024];
    while (reading && Clock::now() < deadline) {
        pollfd fds[2] = {{sandbox.output.get(), POLLIN, 0}, {statusOpen ? sandbox.status.get() : -1, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = ::poll(fds, 2, static_cast<int>(std::max<long long>(left, 1)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (statusOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t n = ::read(sandbox.status.get(), buffer, sizeof buffer);
            if (n > 0 && status.size() < 4096) {
                status.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
            }
            statusOpen = n > 0 || (n < 0 && errno == EINTR);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::read(sandbox.output.get(), buffer, sizeof buffer);
            if (n == 0) {
                break;
            }
            if (n > 0) {
                reading = reader.take(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // A picture that is whole is kept whatever Ghostscript does afterwards; anything further
    // it writes (a second page) is not read.
    sandbox.output.reset();
    killAndReap(sandbox);
    if (reader.done()) {
        return DecodeStatus::Ok;
    }
    out = Bitmap{};
    // bubblewrap reports the sandboxed program once the sandbox stands.
    if (status.find("\"child-pid\"") == std::string::npos) {
        return DecodeStatus::Unsupported;
    }
    return reader.status();
}

} // namespace vistorra
