#include <hookwise/hookwise.hpp>

#include <X11/Xlib.h>

namespace hookwise {
namespace detail {

struct cursor_connection {
    Display* display = nullptr;
    ~cursor_connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

} // namespace detail

std::expected<cursor_sampler, std::string> cursor_sampler::open() {
    auto connection = std::make_unique<detail::cursor_connection>();
    connection->display = XOpenDisplay(nullptr);
    if (connection->display == nullptr) {
        return std::unexpected("cannot open X display");
    }
    return cursor_sampler(std::move(connection));
}

std::optional<cursor_position> cursor_sampler::position() noexcept {
    Display* display = m_connection->display;
    Window root = None;
    Window child = None;
    int root_x = 0;
    int root_y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int buttons = 0;
    // False only says the pointer is on another screen; the root coordinates stay valid.
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &window_x, &window_y, &buttons);
    if (root == None) {
        return std::nullopt;
    }
    return cursor_position{static_cast<double>(root_x), static_cast<double>(root_y)};
}

cursor_sampler::cursor_sampler(std::unique_ptr<detail::cursor_connection> connection) noexcept
    : m_connection(std::move(connection)) {}
cursor_sampler::cursor_sampler(cursor_sampler&&) noexcept = default;
cursor_sampler& cursor_sampler::operator=(cursor_sampler&&) noexcept = default;
cursor_sampler::~cursor_sampler() = default;

} // namespace hookwise
