#include "shells/linux/x11_root_shell.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

#include "platform/read_file.h"
#include "shells/linux/bmp_raster.h"

namespace vistorra {
namespace {

// A band of the pixmap goes to the server in one PutImage request of at most this size (or the
// server's maximum request length, when that is smaller), so a big root needs no big buffer.
// Xvfb takes 64-256 KiB requests several times faster per byte than multi-megabyte ones.
constexpr std::uint64_t kMaxBandBytes = 256u << 10;
constexpr std::uint64_t kPutImageHeaderBytes = 24;
constexpr std::uint64_t kMaxBmpFileBytes = std::numeric_limits<std::uint32_t>::max();

class Connection {
public:
    explicit Connection(const std::string& display)
    {
        connection_ = xcb_connect(display.c_str(), nullptr);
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

void paintScreen(xcb_connection_t* c, const xcb_screen_t& screen, const BmpRaster& raster, xcb_atom_t rootPmapId,
                 xcb_atom_t esetrootPmapId)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_visualtype_t* visual = rootVisual(screen);
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
        (screen.root_depth != 24 && screen.root_depth != 32) || bitsPerPixelOfDepth(setup, screen.root_depth) != 32) {
        throw ShellError("the X screen's visual is not 24- or 32-bit TrueColor");
    }
    const std::uint16_t width = screen.width_in_pixels;
    const std::uint16_t height = screen.height_in_pixels;
    const std::uint64_t rowBytes = std::uint64_t{width} * 4;
    const std::uint64_t maxRequestBytes = std::uint64_t{xcb_get_maximum_request_length(c)} * 4;
    const std::uint64_t bandBytes =
        std::min(kMaxBandBytes, maxRequestBytes - std::min(maxRequestBytes, kPutImageHeaderBytes));
    const std::uint64_t bandRows = std::min<std::uint64_t>(height, bandBytes / rowBytes);
    if (width == 0 || height == 0 || bandRows == 0) {
        throw ShellError("the X screen's size does not allow an image request");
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
    const std::int64_t left = (std::int64_t{width} - raster.width()) / 2;
    const std::int64_t top = (std::int64_t{height} - raster.height()) / 2;
    std::vector<std::uint32_t> band(static_cast<std::size_t>(bandRows) * width);
    for (std::uint32_t y = 0; y < height; y += static_cast<std::uint32_t>(bandRows)) {
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(bandRows, height - y));
        const std::span<std::uint32_t> pixels(band.data(), std::size_t{rows} * width);
        // The background is cleared only where the picture leaves it showing.
        const bool covered = raster.coversItsArea() && left <= 0 && left + raster.width() >= width && top <= y &&
                             top + raster.height() >= std::int64_t{y} + rows;
        if (!covered) {
            std::fill(pixels.begin(), pixels.end(), 0u);
        }
        raster.draw(pixels, width, y, left, top);
        converter.convert(pixels);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, static_cast<std::uint16_t>(rows), 0,
                      static_cast<std::int16_t>(y), 0, screen.root_depth,
                      static_cast<std::uint32_t>(pixels.size_bytes()),
                      reinterpret_cast<const std::uint8_t*>(pixels.data()));
    }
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
}

// Shows the prepared BMP on every screen of an open connection, then closes it: the pixmaps
// outlive the connection, and the next setter frees them through ESETROOT_PMAP_ID.
void showOnRoots(std::unique_ptr<Connection> connection, const std::string& bmpPath)
{
    FileLoader file;
    if (file.open(systemFiles(), bmpPath, kMaxBmpFileBytes) != ReadFileResult::Ok ||
        file.loadAll() != ReadFileResult::Ok) {
        throw ShellError("cannot read " + bmpPath);
    }
    BmpRaster raster;
    if (const std::string problem = raster.parse(file.bytes()); !problem.empty()) {
        throw ShellError(bmpPath + ": " + problem);
    }

    xcb_connection_t* c = connection->get();
    const auto [rootPmapId, esetrootPmapId] = internAtoms<2>(c, {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"});
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem; xcb_screen_next(&screens)) {
        paintScreen(c, *screens.data, raster, rootPmapId, esetrootPmapId);
    }
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    const ReplyPtr<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!sync || xcb_connection_has_error(c) != 0) {
        throw ShellError("the X connection failed while setting the wallpaper");
    }
}

class X11RootShell final : public DesktopShell {
public:
    // The connection that showed the display can be reached serves the first apply; each apply
    // closes its connection, so a later one opens its own.
    X11RootShell(std::string display, std::unique_ptr<Connection> connection)
        : display_(std::move(display)), connection_(std::move(connection))
    {
    }
    void setWallpaper(const std::string& path) override { path_ = path; }
    // Reading a prepared file of hundreds of megabytes and painting it takes a while; the X
    // connection is this object's own and xcb may be used from any thread.
    bool mayRunAside() const override { return true; }
    void applyChanges() override
    {
        try {
            showOnRoots(connection_ ? std::move(connection_) : std::make_unique<Connection>(display_), path_);
        } catch (const std::exception&) {
            // The result of applying is not examined: the change counts as done.
        }
    }

private:
    std::string display_;
    std::unique_ptr<Connection> connection_;
    std::string path_;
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

void setX11RootWallpaper(const std::string& display, const std::string& bmpPath)
{
    showOnRoots(std::make_unique<Connection>(display), bmpPath);
}

} // namespace vistorra
