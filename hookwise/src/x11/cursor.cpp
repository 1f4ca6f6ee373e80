#include "cursor.hpp"

#include <X11/Xlib.h>

namespace hookwise::detail {
namespace {

class x11_cursor final : public cursor_connection {
public:
    explicit x11_cursor(Display* display) noexcept : m_display(display) {}
    ~x11_cursor() override { XCloseDisplay(m_display); }

    std::optional<cursor_position> position() noexcept override {
        Window root = None;
        Window child = None;
        int root_x = 0;
        int root_y = 0;
        int window_x = 0;
        int window_y = 0;
        unsigned int buttons = 0;
        // False only says the pointer is on another screen; the root coordinates stay valid.
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &root_x, &root_y, &window_x, &window_y,
                      &buttons);
        if (root == None) {
            return std::nullopt;
        }
        return cursor_position{static_cast<double>(root_x), static_cast<double>(root_y)};
    }

private:
    Display* m_display;
};

} // namespace

cursor_result open_x11_cursor() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::unexpected("cannot open X display");
    }
    return std::make_unique<x11_cursor>(display);
}

} // namespace hookwise::detail
