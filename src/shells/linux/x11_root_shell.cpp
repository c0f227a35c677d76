#include "shells/linux/x11_root_shell.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <poll.h>
#include <semaphore>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include "adapters/posix/posix_files.h"
#include "codecs/bitmap.h"
#include "platform/read_file.h"
#include "shells/linux/bmp_raster.h"
#include "shells/linux/monitor_layout.h"

namespace vistorra {
namespace {

// A band of the pixmap goes to the server in one PutImage request of at most this size (or the
// server's maximum request length, when that is smaller), so a big root needs no big buffer.
// Xvfb takes 64-256 KiB requests several times faster per byte than multi-megabyte ones.
constexpr std::uint64_t kMaxBandBytes = 256u << 10;
constexpr std::uint64_t kPutImageHeaderBytes = 24;
constexpr std::uint64_t kMaxBmpFileBytes = std::numeric_limits<std::uint32_t>::max();

// The shell keeps the picture it showed, to paint it again when the monitors change, up to
// this size (a 4K picture takes 24 MiB); a larger one is read back from its file then.
constexpr std::size_t kMaxKeptPictureBytes = 64u << 20;

// Changing the monitors sends a burst of RandR events; the new layout is painted once they
// have stopped for this long.
constexpr int kLayoutSettleMs = 100;

class Connection {
public:
    explicit Connection(const std::string& display)
    {
        {
            // Connecting reads the authority file through libXau, whose XauFileName keeps its
            // answer in a static buffer: two threads of ours must not connect at once.
            static std::mutex connecting;
            const std::lock_guard lock(connecting);
            connection_ = xcb_connect(display.c_str(), nullptr);
        }
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            throw ShellError("cannot open X display " + display);
        }
    }
    ~Connection()
    {
        if (connection_) {
            xcb_disconnect(connection_);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    xcb_connection_t* get() const { return connection_; }

private:
    xcb_connection_t* connection_ = nullptr;
};

template <typename Reply> struct FreeReply {
    void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// Asks for all the atoms at once: one round trip to the server instead of one per name.
template <std::size_t N>
std::array<xcb_atom_t, N> internAtoms(xcb_connection_t* c, const std::array<const char*, N>& names)
{
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i) {
        cookies[i] =
            xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(names[i])), names[i]);
    }
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i) {
        const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        if (!reply) {
            throw ShellError(std::string("cannot intern X atom ") + names[i]);
        }
        atoms[i] = reply->atom;
    }
    return atoms;
}

// The pixmap a root window property names, or XCB_NONE.
xcb_pixmap_t pixmapProperty(xcb_connection_t* c, xcb_window_t root, xcb_atom_t property)
{
    const ReplyPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, property, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (!reply || reply->type != XCB_ATOM_PIXMAP || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 4) {
        return XCB_NONE;
    }
    return *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(reply.get()));
}

const xcb_visualtype_t* rootVisual(const xcb_screen_t& screen)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != screen.root_depth) {
            continue;
        }
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen.root_visual) {
                return visuals.data;
            }
        }
    }
    return nullptr;
}

int bitsPerPixelOfDepth(const xcb_setup_t* setup, std::uint8_t depth)
{
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            return formats.data->bits_per_pixel;
        }
    }
    return 0;
}

// Turns 0x00RRGGBB into the visual's pixel values, in the server's byte order.
class PixelConverter {
public:
    PixelConverter(const xcb_visualtype_t& visual, std::uint8_t depth, bool serverLittleEndian)
        : red_(visual.red_mask), green_(visual.green_mask), blue_(visual.blue_mask),
          swap_(serverLittleEndian != (std::endian::native == std::endian::little))
    {
        plain_ = red_ == 0xFF0000 && green_ == 0xFF00 && blue_ == 0xFF;
        // A 32-bit root has bits no colour mask claims (alpha): they are set, so it is opaque.
        opaque_ = depth == 32 ? ~(red_ | green_ | blue_) : 0;
    }

    void convert(std::span<std::uint32_t> pixels) const
    {
        if (plain_ && opaque_ == 0 && !swap_) {
            return; // the usual 24-bit root takes 0x00RRGGBB as it is
        }
        for (auto& p : pixels) {
            std::uint32_t value = plain_ ? p : place(p >> 16, red_) | place(p >> 8, green_) | place(p, blue_);
            value |= opaque_;
            p = swap_ ? __builtin_bswap32(value) : value;
        }
    }

private:
    static std::uint32_t place(std::uint32_t channel, std::uint32_t mask)
    {
        if (mask == 0) {
            return 0;
        }
        channel &= 0xFF;
        const int shift = std::countr_zero(mask);
        const int bits = std::countr_one(mask >> shift);
        const std::uint32_t value = bits >= 8 ? channel << (bits - 8) : channel >> (8 - bits);
        return (value << shift) & mask;
    }

    std::uint32_t red_;
    std::uint32_t green_;
    std::uint32_t blue_;
    std::uint32_t opaque_ = 0;
    bool swap_;
    bool plain_ = false;
};

// A root window's size and the monitors its wallpaper is centred on.
struct RootLayout {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<MonitorRect> monitors;
    bool operator==(const RootLayout&) const = default;
};

// Reads a screen's layout now (RandR may have changed it since the connection was opened):
// the monitors of RandR 1.5 and, on a display of one screen, whose root the heads share,
// Xinerama's. The requests go out together, for one round trip.
RootLayout readRootLayout(xcb_connection_t* c, const xcb_screen_t& screen, bool oneScreen)
{
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    const xcb_query_extension_reply_t* xinerama = xcb_get_extension_data(c, &xcb_xinerama_id);
    const bool withRandr = randr && randr->present;
    const bool withXinerama = oneScreen && xinerama && xinerama->present;
    const auto geometryCookie = xcb_get_geometry(c, screen.root);
    xcb_randr_query_version_cookie_t versionCookie{};
    xcb_randr_get_monitors_cookie_t monitorsCookie{};
    if (withRandr) {
        // The server knows the version asked for when it reaches the next request.
        versionCookie = xcb_randr_query_version(c, 1, 5);
        monitorsCookie = xcb_randr_get_monitors(c, screen.root, 1);
    }
    xcb_xinerama_is_active_cookie_t activeCookie{};
    xcb_xinerama_query_screens_cookie_t headsCookie{};
    if (withXinerama) {
        activeCookie = xcb_xinerama_is_active(c);
        headsCookie = xcb_xinerama_query_screens(c);
    }

    const ReplyPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    std::vector<MonitorRect> fromRandr;
    if (withRandr) {
        const ReplyPtr<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, versionCookie, nullptr));
        const ReplyPtr<xcb_randr_get_monitors_reply_t> monitors(
            xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
        const bool knowsMonitors = version && (version->major_version > 1 || version->minor_version >= 5);
        for (auto it = knowsMonitors && monitors ? xcb_randr_get_monitors_monitors_iterator(monitors.get())
                                                 : xcb_randr_monitor_info_iterator_t{};
             it.rem > 0; xcb_randr_monitor_info_next(&it)) {
            fromRandr.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
        }
    }
    std::vector<MonitorRect> fromXinerama;
    if (withXinerama) {
        const ReplyPtr<xcb_xinerama_is_active_reply_t> active(xcb_xinerama_is_active_reply(c, activeCookie, nullptr));
        const ReplyPtr<xcb_xinerama_query_screens_reply_t> heads(
            xcb_xinerama_query_screens_reply(c, headsCookie, nullptr));
        for (auto it = active && active->state && heads ? xcb_xinerama_query_screens_screen_info_iterator(heads.get())
                                                        : xcb_xinerama_screen_info_iterator_t{};
             it.rem > 0; xcb_xinerama_screen_info_next(&it)) {
            fromXinerama.push_back({it.data->x_org, it.data->y_org, it.data->width, it.data->height});
        }
    }
    if (!geometry) {
        throw ShellError("cannot read the X root window's size");
    }
    return {geometry->width, geometry->height,
            chooseMonitorLayout(fromRandr, fromXinerama, geometry->width, geometry->height)};
}

// Whether the columns the pictures cover in a band, as intervals, leave none of [0, width) out.
bool coversEveryColumn(std::vector<BmpRaster::Columns> covered, std::int64_t width)
{
    std::sort(covered.begin(), covered.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
    std::int64_t reached = 0;
    for (const auto& columns : covered) {
        if (columns.begin > reached) {
            return false;
        }
        reached = std::max(reached, columns.end);
    }
    return reached >= width;
}

// Draws the rows of a root band by band and hands each band on to be sent. A big root is
// drawn on a helper thread while the band before goes to the server, since drawing a 4K
// picture takes about as long as the server takes to store it; xcb has copied or sent a
// request's data when the call returns, so a band's buffer is free again then.
void drawInBands(std::uint32_t height, std::uint32_t bandRows, std::uint32_t width,
                 const std::function<void(std::span<std::uint32_t>, std::uint32_t, std::uint32_t)>& draw,
                 const std::function<void(std::span<const std::uint32_t>, std::uint32_t, std::uint32_t)>& put)
{
    const auto rowsAt = [&](std::uint32_t y) { return std::min(bandRows, height - y); };
    const std::size_t bandPixels = std::size_t{bandRows} * width;
    if (height <= 2 * bandRows) {
        std::vector<std::uint32_t> band(bandPixels);
        for (std::uint32_t y = 0; y < height; y += bandRows) {
            const std::span<std::uint32_t> pixels(band.data(), std::size_t{rowsAt(y)} * width);
            draw(pixels, y, rowsAt(y));
            put(pixels, y, rowsAt(y));
        }
        return;
    }
    std::vector<std::uint32_t> bands[2] = {std::vector<std::uint32_t>(bandPixels),
                                           std::vector<std::uint32_t>(bandPixels)};
    std::counting_semaphore<2> free(2);
    std::counting_semaphore<2> drawn(0);
    std::thread drawer([&] {
        std::size_t index = 0;
        for (std::uint32_t y = 0; y < height; y += bandRows, index ^= 1) {
            free.acquire();
            draw({bands[index].data(), std::size_t{rowsAt(y)} * width}, y, rowsAt(y));
            drawn.release();
        }
    });
    std::size_t index = 0;
    for (std::uint32_t y = 0; y < height; y += bandRows, index ^= 1) {
        drawn.acquire();
        put({bands[index].data(), std::size_t{rowsAt(y)} * width}, y, rowsAt(y));
        free.release();
    }
    drawer.join();
}

// What one paint left on a screen: the published pixmap, and the layout it was painted for.
struct PaintedRoot {
    xcb_pixmap_t pixmap = XCB_NONE;
    RootLayout layout;
};

// Paints the picture centred on each monitor of a screen, black around, into a new pixmap
// that becomes the root's background and is published.

PaintedRoot paintScreen(xcb_connection_t* c, const xcb_screen_t& screen, bool oneScreen, const BmpRaster& raster,
                        xcb_atom_t rootPmapId, xcb_atom_t esetrootPmapId)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_visualtype_t* visual = rootVisual(screen);
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
        (screen.root_depth != 24 && screen.root_depth != 32) || bitsPerPixelOfDepth(setup, screen.root_depth) != 32) {
        throw ShellError("the X screen's visual is not 24- or 32-bit TrueColor");
    }
    const RootLayout layout = readRootLayout(c, screen, oneScreen);
    const std::uint16_t width = layout.width;
    const std::uint16_t height = layout.height;
    const std::uint64_t rowBytes = std::uint64_t{width} * 4;
    const std::uint64_t maxRequestBytes = std::uint64_t{xcb_get_maximum_request_length(c)} * 4;
    const std::uint64_t bandBytes =
        std::min(kMaxBandBytes, maxRequestBytes - std::min(maxRequestBytes, kPutImageHeaderBytes));
    const std::uint64_t bandRows = width == 0 ? 0 : std::min<std::uint64_t>(height, bandBytes / rowBytes);
    if (width == 0 || height == 0 || bandRows == 0) {
        throw ShellError("the X screen's size does not allow an image request");
    }

    struct Placed {
        MonitorRect monitor;
        std::int64_t left, top; // the picture's corner on the root
    };
    std::vector<Placed> placed;
    for (const MonitorRect& m : layout.monitors) {
        placed.push_back({m, m.x + (m.width - raster.width()) / 2, m.y + (m.height - raster.height()) / 2});
    }

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (const ReplyPtr<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_create_pixmap_checked(c, screen.root_depth, pixmap, screen.root, width, height)));
        error) {
        throw ShellError("the X server cannot make a pixmap of the screen's size");
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);

    const PixelConverter converter(*visual, screen.root_depth, setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST);
    // Draws the band of rows [y, y + rows) in the server's pixel format.
    std::vector<BmpRaster::Columns> covered;
    covered.reserve(placed.size()); // nothing on the drawing thread allocates
    const auto drawBand = [&](std::span<std::uint32_t> pixels, std::uint32_t y, std::uint32_t rows) {
        const std::int64_t bandBottom = std::int64_t{y} + rows;
        // The background is cleared only where the pictures leave it showing.
        covered.clear();
        for (const Placed& p : placed) {
            const MonitorRect& m = p.monitor;
            if (raster.coversItsArea() && std::max(m.y, p.top) <= y &&
                std::min(m.y + m.height, p.top + raster.height()) >= bandBottom) {
                covered.push_back({std::max(m.x, p.left), std::min(m.x + m.width, p.left + raster.width())});
            }
        }
        if (!coversEveryColumn(covered, width)) {
            std::fill(pixels.begin(), pixels.end(), 0u);
        }
        for (const Placed& p : placed) {
            // The monitor's rows of this band, and only its columns.
            const std::int64_t first = std::max<std::int64_t>(y, p.monitor.y);
            const std::int64_t end = std::min(bandBottom, p.monitor.y + p.monitor.height);
            if (first < end) {
                raster.draw(pixels.subspan(static_cast<std::size_t>(first - y) * width,
                                           static_cast<std::size_t>(end - first) * width),
                            width, first, p.left, p.top, {p.monitor.x, p.monitor.x + p.monitor.width});
            }
        }
        converter.convert(pixels);
    };
    const auto putBand = [&](std::span<const std::uint32_t> pixels, std::uint32_t y, std::uint32_t rows) {
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, static_cast<std::uint16_t>(rows), 0,
                      static_cast<std::int16_t>(y), 0, screen.root_depth,
                      static_cast<std::uint32_t>(pixels.size_bytes()),
                      reinterpret_cast<const std::uint8_t*>(pixels.data()));
    };
    drawInBands(height, static_cast<std::uint32_t>(bandRows), width, drawBand, putBand);
    xcb_free_gc(c, gc);

    xcb_change_window_attributes(c, screen.root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(c, 0, screen.root, 0, 0, 0, 0);

    // The previous setter kept its pixmap alive past its own exit (RetainPermanent); killing
    // its client frees it, or every change would leave a screen-sized pixmap in the server.
    const xcb_pixmap_t previous = pixmapProperty(c, screen.root, esetrootPmapId);
    for (xcb_atom_t property : {rootPmapId, esetrootPmapId}) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen.root, property, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    }
    if (previous != XCB_NONE && previous != pixmap) {
        xcb_kill_client(c, previous);
    }
    return {pixmap, layout};
}

// The picture to show: the preparation's bitmap when at hand, else the prepared file read back.
class ShownPicture {
public:
    ShownPicture(std::shared_ptr<const Bitmap> bitmap, const std::string& bmpPath) : bitmap_(std::move(bitmap))
    {
        std::span<const std::uint8_t> bytes;
        if (bitmap_ && !bitmap_->empty()) {
            bytes = bitmap_->fileBytes();
        } else {
            bitmap_ = nullptr;
            if (file_.open(files_, bmpPath, kMaxBmpFileBytes) != ReadFileResult::Ok ||
                file_.loadAll() != ReadFileResult::Ok) {
                throw ShellError("cannot read " + bmpPath);
            }
            bytes = file_.bytes();
        }
        if (const std::string problem = raster_.parse(bytes); !problem.empty()) {
            throw ShellError(bmpPath + ": " + problem);
        }
    }
    ShownPicture(const ShownPicture&) = delete;
    ShownPicture& operator=(const ShownPicture&) = delete;

    const BmpRaster& raster() const { return raster_; }
    const std::shared_ptr<const Bitmap>& bitmap() const { return bitmap_; }

private:
    std::shared_ptr<const Bitmap> bitmap_;
    PosixFiles files_;
    FileLoader file_;
    BmpRaster raster_;
};

// Shows the picture on every screen of an open connection, then closes it: the pixmaps
// outlive the connection, and the next setter frees them through ESETROOT_PMAP_ID. Returns
// what it painted on each screen.
std::vector<PaintedRoot> showOnRoots(std::unique_ptr<Connection> connection, const BmpRaster& raster)
{
    xcb_connection_t* c = connection->get();
    const auto [rootPmapId, esetrootPmapId] = internAtoms<2>(c, {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"});
    const bool oneScreen = xcb_setup_roots_length(xcb_get_setup(c)) == 1;
    std::vector<PaintedRoot> painted;
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem; xcb_screen_next(&screens)) {
        painted.push_back(paintScreen(c, *screens.data, oneScreen, raster, rootPmapId, esetrootPmapId));
    }
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    const ReplyPtr<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!sync || xcb_connection_has_error(c) != 0) {
        throw ShellError("the X connection failed while setting the wallpaper");
    }
    return painted;
}

// Listens for RandR's news of the monitors on a connection and thread of its own, and has the
// wallpaper painted again when the layout differs from the one painted, for as long as the
// roots still show the pixmaps painted last (another program that set the wallpaper since owns
// it). Desktops of a plain X11 session do not redraw the root for us.
class LayoutWatcher {
public:
    using Repaint = std::function<std::vector<PaintedRoot>()>;

    // Watches over what the first paint left. Only the connection is made here (on the
    // caller's thread, where the shell's connections are made); the watcher's thread asks for
    // the events, so that the change does not wait for it, and finds a change of the layout
    // made before that by comparing the layout then with the painted one.
    LayoutWatcher(const std::string& display, std::vector<PaintedRoot> painted, Repaint repaint)
        : painted_(std::move(painted)), repaint_(std::move(repaint))
    {
        try {
            connection_ = std::make_unique<Connection>(display);
        } catch (const ShellError&) {
            return; // the wallpaper is shown all the same, only not kept up to date
        }
        if (::pipe2(stop_, O_CLOEXEC) == 0) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~LayoutWatcher()
    {
        if (thread_.joinable()) {
            const char stop = 1;
            [[maybe_unused]] const ssize_t written = ::write(stop_[1], &stop, 1);
            thread_.join();
        }
        for (int fd : stop_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    LayoutWatcher(const LayoutWatcher&) = delete;
    LayoutWatcher& operator=(const LayoutWatcher&) = delete;

private:
    // Asks for RandR's events on every root; false when there are none to have.
    bool listen()
    {
        xcb_connection_t* c = connection_->get();
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
        if (!randr || !randr->present) {
            return false;
        }
        randrEvents_ = randr->first_event;
        pmapId_ = internAtoms<1>(c, {"_XROOTPMAP_ID"})[0];
        std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem; xcb_screen_next(&screens)) {
            screens_.push_back(screens.data);
            xcb_randr_select_input(c, screens.data->root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
        return xcb_connection_has_error(c) == 0;
    }

    // Waits for an event or the stop, at most timeoutMs (-1: no limit); false once stopped or
    // when the connection broke.
    bool wait(int timeoutMs, bool& gotEvent)
    {
        xcb_connection_t* c = connection_->get();
        gotEvent = false;
        pollfd fds[] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                const auto type = static_cast<std::uint8_t>(event->response_type & 0x7F);
                gotEvent = gotEvent || type == randrEvents_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                           type == randrEvents_ + XCB_RANDR_NOTIFY;
                std::free(event);
            }
            if (xcb_connection_has_error(c) != 0) {
                return false;
            }
            if (gotEvent && timeoutMs < 0) {
                return true;
            }
            const int ready = ::poll(fds, 2, timeoutMs);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
                return false;
            }
            if (ready == 0) {
                return true;
            }
        }
    }

    // Paints again when the layout differs from the one painted; false when the wallpaper is
    // no longer ours to keep, or cannot be painted.
    bool keepUp()
    {
        xcb_connection_t* c = connection_->get();
        const bool oneScreen = screens_.size() == 1;
        bool changed = false;
        for (std::size_t i = 0; i < screens_.size() && i < painted_.size(); ++i) {
            if (pixmapProperty(c, screens_[i]->root, pmapId_) != painted_[i].pixmap) {
                return false;
            }
            changed = changed || readRootLayout(c, *screens_[i], oneScreen) != painted_[i].layout;
        }
        if (!changed) {
            return true;
        }
        try {
            painted_ = repaint_();
        } catch (const std::exception&) {
            return false; // the picture or the display is gone: nothing to keep up to date
        }
        return true;
    }

    void run()
    {
        if (!listen() || !keepUp()) {
            return;
        }
        bool gotEvent = false;
        while (wait(-1, gotEvent)) {
            // Let the burst end: more events within the pause just prolong it.
            bool more = true;
            while (more) {
                if (!wait(kLayoutSettleMs, more)) {
                    return;
                }
            }
            if (!keepUp()) {
                return;
            }
        }
    }

    std::vector<PaintedRoot> painted_;
    Repaint repaint_;
    std::unique_ptr<Connection> connection_;
    std::uint8_t randrEvents_ = 0;
    xcb_atom_t pmapId_ = XCB_NONE;
    std::vector<const xcb_screen_t*> screens_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

class X11RootShell final : public DesktopShell {
public:
    // The connection that showed the display can be reached serves the first apply; each apply
    // closes its connection, so a later one opens its own.
    X11RootShell(std::string display, std::unique_ptr<Connection> connection)
        : display_(std::move(display)), connection_(std::move(connection))
    {
    }
    void setPreparedPicture(std::shared_ptr<const Bitmap> picture) override { bitmap_ = std::move(picture); }
    void setWallpaper(const std::string& path) override { path_ = path; }
    // Painting a picture of hundreds of megabytes takes a while; the X connection is this
    // object's own and xcb may be used from any thread.
    bool mayRunAside() const override { return true; }
    void applyChanges() override
    {
        try {
            watcher_.reset();
            auto connection = connection_ ? std::move(connection_) : std::make_unique<Connection>(display_);
            picture_ = std::make_unique<ShownPicture>(std::move(bitmap_), path_);
            std::vector<PaintedRoot> painted = showOnRoots(std::move(connection), picture_->raster());
            // A picture read back from its file is read again when needed, as is a big one.
            if (!picture_->bitmap() || picture_->bitmap()->fileBytes().size() > kMaxKeptPictureBytes) {
                picture_.reset();
            }
            // From here on only the watcher's thread touches picture_.
            watcher_ = std::make_unique<LayoutWatcher>(display_, std::move(painted), [this] { return repaint(); });
        } catch (const std::exception&) {
            // The result of applying is not examined: the change counts as done.
        }
    }

private:
    // Runs on the watcher's thread, which alone touches picture_ once it watches.
    std::vector<PaintedRoot> repaint()
    {
        if (!picture_) {
            picture_ = std::make_unique<ShownPicture>(nullptr, path_);
        }
        auto painted = showOnRoots(std::make_unique<Connection>(display_), picture_->raster());
        if (!picture_->bitmap()) {
            picture_.reset(); // read back from the file: not worth its memory until the next time
        }
        return painted;
    }

    std::string display_;
    std::unique_ptr<Connection> connection_;
    std::string path_;
    std::shared_ptr<const Bitmap> bitmap_;
    std::unique_ptr<ShownPicture> picture_;
    std::unique_ptr<LayoutWatcher> watcher_; // last: stops before what its repaints use goes
};

class X11RootShellFactory final : public DesktopShellFactory {
public:
    explicit X11RootShellFactory(EnvironmentReader environment) : environment_(std::move(environment)) {}
    std::shared_ptr<DesktopShell> create() override
    {
        const std::string display = environment_("DISPLAY");
        if (display.empty()) {
            throw ShellError("no X display: DISPLAY is not set");
        }
        auto connection = std::make_unique<Connection>(display);
        return std::make_shared<X11RootShell>(display, std::move(connection));
    }

private:
    EnvironmentReader environment_;
};

} // namespace

std::unique_ptr<DesktopShellFactory> makeX11RootShellFactory(EnvironmentReader environment)
{
    return std::make_unique<X11RootShellFactory>(std::move(environment));
}

void setX11RootWallpaper(const std::string& display, const std::string& bmpPath, std::shared_ptr<const Bitmap> picture)
{
    const ShownPicture shown(std::move(picture), bmpPath);
    showOnRoots(std::make_unique<Connection>(display), shown.raster());
}

} // namespace vistorra
