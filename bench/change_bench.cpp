// One wallpaper change, run in a loop in this process, beside the sum of its lower bounds
// measured in the same run:
//   - one and a half plain readdir passes over the folder (the count reads it whole, the
//     pick on average half of it);
//   - one libjpeg-turbo decode of the picture straight into BMP rows, and one write of them;
//   - one xcb put of the picture into a pixmap on an open connection.
// The folder holds 10,000 entries pNNNNN.jpg, all hard links to one 1920 x 1080 JPEG, so
// every pick lands on it. The wallpaper goes to the root window of an Xvfb of the same size
// that this program starts. Prints the medians and the ratio (goal <= 1.25).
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
#include "adapters/linux/system_clock.h"
#include "adapters/linux/system_info.h"
#include "app/form_setting.h"
#include "shells/linux/x11_root_shell.h"
#include "wallpaper/prepare.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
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

// A photograph-like 1920 x 1080 JPEG: smooth gradients with fine noise, quality 90.
void writeJpeg(const std::string& path)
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
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(kWidth * 3);
    unsigned noise = 1;
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned y = cinfo.next_scanline;
        for (unsigned x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            const unsigned n = (noise >> 24) & 15;
            row[x * 3] = static_cast<unsigned char>((x * 255 / kWidth + n) & 255);
            row[x * 3 + 1] = static_cast<unsigned char>((y * 255 / kHeight + n) & 255);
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
    VirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            fail("pipe");
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                              "-screen", "0", screen.c_str(), nullptr};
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
    explicit PlainPut(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr))
    {
        if (xcb_connection_has_error(c_)) {
            fail("cannot connect to " + display);
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        depth_ = screen->root_depth;
        pixmap_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, depth_, pixmap_, screen->root, kWidth, kHeight);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, pixmap_, 0, nullptr);
        pixels_.assign(std::size_t{kWidth} * kHeight, 0x336699u);
        // Xvfb takes a picture fastest in requests of about this size: 64 KiB to 256 KiB
        // bands put it in a sixth of the time that 4 MiB bands or one big request take.
        constexpr std::uint64_t bandBytes = 256u << 10;
        maxRows_ = static_cast<int>(std::min<std::uint64_t>(
            {std::uint64_t{kHeight}, (std::uint64_t{xcb_get_maximum_request_length(c_)} * 4 - 24) / (kWidth * 4),
             std::max<std::uint64_t>(1, bandBytes / (kWidth * 4))}));
    }
    ~PlainPut() { xcb_disconnect(c_); }
    void put()
    {
        for (int y = 0; y < kHeight; y += maxRows_) {
            const int rows = std::min(maxRows_, kHeight - y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, kWidth, static_cast<std::uint16_t>(rows), 0,
                          static_cast<std::int16_t>(y), 0, depth_, static_cast<std::uint32_t>(rows) * kWidth * 4,
                          reinterpret_cast<const std::uint8_t*>(pixels_.data() + std::size_t(y) * kWidth));
        }
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

private:
    xcb_connection_t* c_;
    std::uint8_t depth_ = 24;
    xcb_pixmap_t pixmap_ = 0;
    xcb_gcontext_t gc_ = 0;
    int maxRows_ = 1;
    std::vector<std::uint32_t> pixels_;
};

} // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "vistorra-change-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "change_bench: cannot make a temporary folder\n");
        return 1;
    }
    const fs::path root = pattern;
    const fs::path pictures = root / "pictures";
    const fs::path program = root / "program";
    fs::create_directories(pictures);
    fs::create_directories(program);
    const std::string jpeg = (root / "picture.jpg").string();
    int status = 0;
    try {
        writeJpeg(jpeg);
        for (int i = 0; i < kEntries; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%05d.jpg", i);
            fs::create_hard_link(jpeg, pictures / name);
        }
        VirtualDisplay display;
        vistorra::SystemClock clock;
        vistorra::PosixDirectoryLister lister;
        vistorra::PosixSystemInfo system;
        const auto shells = vistorra::makeX11RootShellFactory(
            [&](const char* name) { return std::string(name) == "DISPLAY" ? display.name() : std::string(); });
        vistorra::FormView view;
        vistorra::FormSetting form({clock, lister, system, *shells, vistorra::localeLongTimeFormat()}, view);
        form.ProgramDir = program.string() + "/";
        form.PictureExtensions = vistorra::PictureExtensionSet::fromRegistry();
        form.DirectoryStorage.setMark(form.DirectoryStorage.append(pictures.string()), vistorra::Mark::Checked);
        form.Random.seed(1);

        const std::string prepared = form.ProgramDir + vistorra::kPreparedFileName;
        const std::uintmax_t preparedSize = 54 + std::uintmax_t{(kWidth * 3 + 3) & ~3} * kHeight;
        form.ChangeWallExecute();
        std::error_code error;
        if (fs::file_size(prepared, error) != preparedSize || !form.ActiveDesktopRef) {
            fail("the change did not complete: is the JPEG decoder or the X11 shell still missing?");
        }

        PlainPut plainPut(display.name());
        const std::string plainBmp = (root / "plain.bmp").string();
        std::vector<double> changes, passes, decodes, puts, scans, prepares, shows;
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
            // Where the change's time goes: its steps one by one.
            start = Clock::now();
            form.BaseScanExecute();
            const std::string picked = form.PickPicture();
            scans.push_back(msSince(start));
            start = Clock::now();
            vistorra::PrepareWallpaperBitmap(picked, form.ProgramDir);
            prepares.push_back(msSince(start));
            start = Clock::now();
            vistorra::setX11RootWallpaper(display.name(), prepared);
            shows.push_back(msSince(start));
        }
        const double change = median(changes);
        const double pass = median(passes);
        const double decode = median(decodes);
        const double put = median(puts);
        const double bound = 1.5 * pass + decode + put;
        std::printf("folder of %d entries (%ld pictures), picture %dx%d, medians of %d rounds\n", kEntries, found,
                    kWidth, kHeight, kRounds);
        std::printf("  change operation          %8.2f ms\n", change);
        std::printf("  1.5 readdir passes        %8.2f ms (one pass %.2f ms)\n", 1.5 * pass, pass);
        std::printf("  JPEG decode + BMP write   %8.2f ms\n", decode);
        std::printf("  xcb put of the picture    %8.2f ms\n", put);
        std::printf("  sum of lower bounds       %8.2f ms\n", bound);
        std::printf("the change's steps: count and pick %.2f ms, prepare %.2f ms, X11 root shell %.2f ms\n",
                    median(scans), median(prepares), median(shows));
        std::printf("ratio change / lower bounds: %.3f (goal <= 1.25)\n", change / bound);
        status = form.PictureCount == kEntries ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "change_bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(root);
    return status;
}
