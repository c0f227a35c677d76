// One wallpaper change, run in a loop in this process, beside the sum of its lower bounds
// measured in the same run:
//   - one and a half plain readdir passes over the folder (the count reads it whole, the
//     pick on average half of it);
//   - one libjpeg-turbo decode of the picture straight into BMP rows, and one write of them;
//   - one xcb put of the picture into a pixmap on an open connection.
// The folder holds 10,000 entries pNNNNN.jpg, all hard links to one JPEG, so every pick lands
// on it. The wallpaper goes to the root window of an Xvfb of the same size that this program
// starts. Run at 1920 x 1080 and at 3840 x 2160; at each it prints the medians, the ratio
// (goal <= 1.1), and the change beside `xwallpaper --center` showing the same JPEG (a setter
// that neither counts nor writes a file), when xwallpaper is installed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <xcb/xcb.h>

#include "adapters/linux/locale_time_format.h"
#include "adapters/linux/posix_directory_lister.h"
#include "adapters/linux/posix_folder_source.h"
#include "adapters/linux/system_clock.h"
#include "adapters/linux/system_info.h"
#include "adapters/posix/posix_files.h"
#include "app/form_setting.h"
#include "shells/linux/x11_root_shell.h"
#include "wallpaper/prepare.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 10000;
constexpr int kRounds = 15;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Thrown so that the Xvfb and the temporary folder are cleaned up on the way out.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// A photograph-like JPEG: smooth gradients with fine noise, quality 90.
void writeJpeg(const std::string& path, int width, int height)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        fail("cannot write " + path);
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(width * 3);
    unsigned noise = 1;
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned y = cinfo.next_scanline;
        for (unsigned x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const unsigned n = (noise >> 24) & 15;
            row[x * 3] = static_cast<unsigned char>((x * 255 / width + n) & 255);
            row[x * 3 + 1] = static_cast<unsigned char>((y * 255 / height + n) & 255);
            row[x * 3 + 2] = static_cast<unsigned char>(((x + y) / 12 + n) & 255);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// An Xvfb of the picture's size on a display number it chooses itself.
class VirtualDisplay {
public:
    VirtualDisplay(int width, int height)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            fail("pipe");
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-noreset",     "-nolisten",
                              "tcp",  "-screen",    "0",        screen.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            fail("cannot start Xvfb (scripts/setup installs it)");
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number.push_back(c);
        }
        close(fds[0]);
        if (number.empty()) {
            fail("Xvfb did not report its display");
        }
        name_ = ":" + number;
    }
    ~VirtualDisplay()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

// Lower bound 1: a plain pass over the folder, testing each name's extension.
long readdirPass(const std::string& folder)
{
    long pictures = 0;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* entry = readdir(dir)) {
        const char* dot = std::strrchr(entry->d_name, '.');
        pictures += dot && strcasecmp(dot, ".jpg") == 0 ? 1 : 0;
    }
    closedir(dir);
    return pictures;
}

// Lower bound 2: decode straight into bottom-up BGR rows behind a BMP header, one write.
void decodeAndWrite(const std::string& jpeg, const std::string& bmp)
{
    FILE* in = std::fopen(jpeg.c_str(), "rb");
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = (cinfo.output_width * 3 + 3) & ~std::size_t{3};
    const std::size_t header = 54;
    std::vector<unsigned char> file(header + stride * cinfo.output_height);
    file[0] = 'B';
    file[1] = 'M';
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[] = {file.data() + header + stride * (cinfo.output_height - 1 - cinfo.output_scanline)};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    const int fd = open(bmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        fail("cannot write " + bmp);
    }
    close(fd);
}

// Lower bound 3: the picture, already in the server's pixel format, put into a pixmap.
class PlainPut {
public:
    PlainPut(const std::string& display, int width, int height)
        : c_(xcb_connect(display.c_str(), nullptr)), width_(width), height_(height)
    {
        if (xcb_connection_has_error(c_)) {
            fail("cannot connect to " + display);
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        depth_ = screen->root_depth;
        pixmap_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, depth_, pixmap_, screen->root, width_, height_);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, pixmap_, 0, nullptr);
        pixels_.assign(std::size_t{width_} * height_, 0x336699u);
        // Xvfb takes a picture fastest in requests of about this size: 64 KiB to 256 KiB
        // bands put it in a sixth of the time that 4 MiB bands or one big request take.
        constexpr std::uint64_t bandBytes = 256u << 10;
        maxRows_ = static_cast<int>(std::min<std::uint64_t>(
            {std::uint64_t{height_}, (std::uint64_t{xcb_get_maximum_request_length(c_)} * 4 - 24) / (width_ * 4),
             std::max<std::uint64_t>(1, bandBytes / (width_ * 4))}));
    }
    ~PlainPut() { xcb_disconnect(c_); }
    void put()
    {
        for (int y = 0; y < height_; y += maxRows_) {
            const int rows = std::min(maxRows_, height_ - y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, width_, static_cast<std::uint16_t>(rows), 0,
                          static_cast<std::int16_t>(y), 0, depth_, static_cast<std::uint32_t>(rows) * width_ * 4,
                          reinterpret_cast<const std::uint8_t*>(pixels_.data() + std::size_t(y) * width_));
        }
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
    const int width_;
    const int height_;
    std::uint8_t depth_ = 24;
    xcb_pixmap_t pixmap_ = 0;
    xcb_gcontext_t gc_ = 0;
    int maxRows_ = 1;
    std::vector<std::uint32_t> pixels_;
};

// One process of xwallpaper, as a user runs it; -1 when it is not installed or fails.
double xwallpaperCentre(const std::string& display, const std::string& jpeg)
{
    const std::string environment = "DISPLAY=" + display;
    char* envp[] = {const_cast<char*>(environment.c_str()), nullptr};
    const char* argv[] = {"xwallpaper", "--center", jpeg.c_str(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xwallpaper", nullptr, nullptr, const_cast<char**>(argv), envp) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? msSince(start) : -1;
}

int benchAt(const fs::path& root, int width, int height)
{
    const fs::path pictures = root / "pictures";
    const fs::path program = root / "program";
    fs::create_directories(pictures);
    fs::create_directories(program);
    const std::string jpeg = (root / "picture.jpg").string();
    writeJpeg(jpeg, width, height);
    for (int i = 0; i < kEntries; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%05d.jpg", i);
        fs::create_hard_link(jpeg, pictures / name);
    }
    VirtualDisplay display(width, height);
    vistorra::SystemClock clock;
    vistorra::PosixDirectoryLister lister;
    vistorra::PosixSystemInfo system;
    vistorra::PosixFiles files;
    vistorra::PosixFolderSource folders;
    const vistorra::ByteOrderCollation collation;
    const auto shells = vistorra::makeX11RootShellFactory(
        [&](const char* name) { return std::string(name) == "DISPLAY" ? display.name() : std::string(); });
    vistorra::FormView view;
    const vistorra::Platform platform{files,
                                      clock,
                                      lister,
                                      system,
                                      folders,
                                      collation,
                                      vistorra::unchangedBytes(),
                                      vistorra::localeLongTimeFormat(),
                                      vistorra::PictureExtensionSet::fromRegistry(),
                                      vistorra::PreparationContext{}};
    vistorra::FormSetting form(platform, *shells, view);
    form.ProgramDir = program.string() + "/";
    form.PictureExtensions = vistorra::PictureExtensionSet::fromRegistry();
    form.DirectoryStorage.setMark(form.DirectoryStorage.append(pictures.string()), vistorra::Mark::Checked);
    form.Random.seed(1);

    const std::string prepared = form.ProgramDir + vistorra::kPreparedFileName;
    const std::uintmax_t preparedSize = 54 + std::uintmax_t{(width * 3u + 3) & ~3u} * height;
    form.ChangeWallExecute();
    std::error_code error;
    if (fs::file_size(prepared, error) != preparedSize || !form.ActiveDesktopRef) {
        fail("the change did not complete: is the JPEG decoder or the X11 shell still missing?");
    }

    PlainPut plainPut(display.name(), width, height);
    const std::string plainBmp = (root / "plain.bmp").string();
    std::vector<double> changes, passes, decodes, puts, scans, prepares, shows, peers;
    long found = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        form.ChangeWallExecute();
        changes.push_back(msSince(start));
        start = Clock::now();
        found = readdirPass(pictures.string());
        passes.push_back(msSince(start));
        start = Clock::now();
        decodeAndWrite(jpeg, plainBmp);
        decodes.push_back(msSince(start));
        start = Clock::now();
        plainPut.put();
        puts.push_back(msSince(start));
        peers.push_back(xwallpaperCentre(display.name(), jpeg));
        // Where the change's time goes: its steps one by one.
        start = Clock::now();
        form.BaseScanExecute();
        const std::string picked = form.PickPicture();
        scans.push_back(msSince(start));
        start = Clock::now();
        auto bitmap =
            std::make_shared<const vistorra::Bitmap>(vistorra::PrepareWallpaperBitmap(files, picked, form.ProgramDir));
        prepares.push_back(msSince(start));
        start = Clock::now();
        vistorra::setX11RootWallpaper(display.name(), prepared, std::move(bitmap));
        shows.push_back(msSince(start));
    }
    const double change = median(changes);
    const double pass = median(passes);
    const double decode = median(decodes);
    const double put = median(puts);
    const double bound = 1.5 * pass + decode + put;
    const double peer = median(peers);
    std::printf("%dx%d: folder of %d entries (%ld pictures), medians of %d rounds\n", width, height, kEntries, found,
                kRounds);
    std::printf("  change operation          %8.2f ms\n", change);
    std::printf("  1.5 readdir passes        %8.2f ms (one pass %.2f ms)\n", 1.5 * pass, pass);
    std::printf("  JPEG decode + BMP write   %8.2f ms\n", decode);
    std::printf("  xcb put of the picture    %8.2f ms\n", put);
    std::printf("  sum of lower bounds       %8.2f ms\n", bound);
    std::printf("  the change's steps: count and pick %.2f ms, prepare %.2f ms, X11 root shell %.2f ms "
                "(%.2f x the xcb put)\n",
                median(scans), median(prepares), median(shows), median(shows) / put);
    std::printf("  ratio change / lower bounds: %.3f (goal <= 1.1)\n", change / bound);
    if (peer > 0) {
        std::printf("  xwallpaper --center        %8.2f ms; ratio change / xwallpaper: %.3f\n", peer, change / peer);
    } else {
        std::printf("  xwallpaper --center: not installed or failed\n");
    }
    return form.PictureCount == kEntries ? 0 : 1;
}

} // namespace

int main()
{
    int status = 0;
    for (const auto [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        std::string pattern = (fs::temp_directory_path() / "vistorra-change-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "change_bench: cannot make a temporary folder\n");
            return 1;
        }
        try {
            status |= benchAt(pattern, width, height);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "change_bench: %s\n", error.what());
            status = 1;
        }
        fs::remove_all(pattern);
    }
    return status;
}
