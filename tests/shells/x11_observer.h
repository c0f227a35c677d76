#pragma once
// A client of the test's own, to look at what a wallpaper setter left on an X server: the
// root window's pixels as the server composes them, and the published pixmaps.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <xcb/xcb.h>

namespace vistorra::testing {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

class Observer {
public:
    explicit Observer(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~Observer() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    xcb_screen_t* screen(int index) const
    {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < index; ++i) {
            xcb_screen_next(&it);
        }
        return it.data;
    }

    // The colour at (x, y) of a screen, as 0xRRGGBB (the roots here are 24-bit, LSB first).
    std::uint32_t pixel(int screenIndex, int x, int y) const
    {
        const xcb_window_t root = screen(screenIndex)->root;
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x),
                                              static_cast<std::int16_t>(y), 1, 1, ~0u),
                                nullptr),
            &std::free);
        if (!image || xcb_get_image_data_length(image.get()) < 4) {
            return 0xDEADBEEF;
        }
        const std::uint8_t* d = xcb_get_image_data(image.get());
        return static_cast<std::uint32_t>(d[2]) << 16 | d[1] << 8 | d[0];
    }

    xcb_pixmap_t property(int screenIndex, const char* name) const
    {
        Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, static_cast<std::uint16_t>(strlen(name)), name), nullptr),
            &std::free);
        if (!atom || atom->atom == XCB_NONE) {
            return XCB_NONE;
        }
        Reply<xcb_get_property_reply_t> value(
            xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, screen(screenIndex)->root, atom->atom, XCB_ATOM_PIXMAP, 0, 1), nullptr),
            &std::free);
        if (!value || xcb_get_property_value_length(value.get()) != 4) {
            return XCB_NONE;
        }
        return *static_cast<xcb_pixmap_t*>(xcb_get_property_value(value.get()));
    }

    // The size of a live pixmap, or {0, 0} when the id names nothing any more.
    std::pair<int, int> pixmapSize(xcb_pixmap_t pixmap) const
    {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, pixmap), &error),
                                                 &std::free);
        std::free(error);
        return geometry ? std::pair{int{geometry->width}, int{geometry->height}} : std::pair{0, 0};
    }

private:
    xcb_connection_t* c_;
};

} // namespace vistorra::testing
