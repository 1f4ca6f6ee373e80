#include "linux/front_window.hpp"

#include "linux/thread_name.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace tovi::detail {

namespace {

// The error handler is process-wide, and GDK and the shortcut service have their own: errors on
// this watch's connections are counted here (a window in front may go at any moment), all others
// go on to the handler that was installed before ours.
std::mutex trapped_mutex;
std::vector<Display*> trapped_displays;
std::atomic<int> trapped_errors{0};
XErrorHandler previous_handler = nullptr;
std::once_flag handler_installed;

int trap_errors(Display* display, XErrorEvent* event) {
    {
        const std::scoped_lock lock(trapped_mutex);
        for (Display* ours : trapped_displays) {
            if (ours == display) {
                trapped_errors.fetch_add(1);
                return 0;
            }
        }
    }
    return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

struct display_closer {
    void operator()(Display* display) const {
        {
            const std::scoped_lock lock(trapped_mutex);
            std::erase(trapped_displays, display);
        }
        XCloseDisplay(display);
    }
};

// One property of 32-bit items (X hands them over as longs).
std::vector<unsigned long> property_items(Display* display, Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, property, 0, 64, False, type, &actual, &format, &count, &remaining,
                           &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const std::span<const unsigned long> longs(reinterpret_cast<const unsigned long*>(data), count);
            items.assign(longs.begin(), longs.end());
        }
        XFree(data);
    }
    return items;
}

bool holds(const std::vector<unsigned long>& items, Atom atom) {
    for (const unsigned long item : items) {
        if (item == atom) {
            return true;
        }
    }
    return false;
}

class x11_front_window_watch final : public front_window_watch {
public:
    x11_front_window_watch() = default;
    x11_front_window_watch(const x11_front_window_watch&) = delete;
    x11_front_window_watch& operator=(const x11_front_window_watch&) = delete;
    ~x11_front_window_watch() override { stop(); }

    bool start(handler on_change) override {
        if (m_thread.joinable()) {
            return false;
        }
        std::call_once(handler_installed, [] { previous_handler = XSetErrorHandler(trap_errors); });
        std::unique_ptr<Display, display_closer> display(XOpenDisplay(nullptr));
        if (!display) {
            return false;
        }
        {
            const std::scoped_lock lock(trapped_mutex);
            trapped_displays.push_back(display.get());
        }
        const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            return false;
        }
        m_display = std::move(display);
        m_wake = wake;
        m_handler = std::move(on_change);
        intern_atoms();
        m_root = DefaultRootWindow(m_display.get());
        XSelectInput(m_display.get(), m_root, PropertyChangeMask);
        XFlush(m_display.get());
        m_thread = std::thread([this] { serve(); });
        return true;
    }

    void stop() override {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            (void)!write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_wake >= 0) {
            close(m_wake);
            m_wake = -1;
        }
        m_display.reset();
    }

private:
    void intern_atoms() {
        std::array<char*, atom_count> names{};
        constexpr std::array<const char*, atom_count> spelled{
            "_NET_ACTIVE_WINDOW", "_NET_WM_STATE",       "_NET_WM_STATE_FULLSCREEN",    "_NET_WM_STATE_HIDDEN",
            "_NET_FRAME_EXTENTS", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
            "_NET_WM_PID",
        };
        for (std::size_t i = 0; i < atom_count; ++i) {
            names[i] = const_cast<char*>(spelled[i]); // NOLINT: Xlib's signature lacks const
        }
        XInternAtoms(m_display.get(), names.data(), atom_count, False, m_atoms.data());
    }

    [[nodiscard]] Atom atom(std::size_t which) const { return m_atoms[which]; }

    // The window the window manager names as active, or None.
    Window active_window() {
        const auto items = property_items(m_display.get(), m_root, atom(net_active_window), XA_WINDOW);
        return items.empty() ? None : static_cast<Window>(items.front());
    }

    // Follows the structure and properties of the active window only; the one before is let go.
    void follow(Window window) {
        if (window == m_followed) {
            return;
        }
        if (m_followed != None) {
            XSelectInput(m_display.get(), m_followed, NoEventMask);
        }
        m_followed = window;
        if (window != None) {
            XSelectInput(m_display.get(), window, PropertyChangeMask | StructureNotifyMask);
        }
    }

    std::optional<front_window> describe(Window window) {
        if (window == None) {
            return std::nullopt;
        }
        Display* display = m_display.get();
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
            return std::nullopt;
        }
        const auto types = property_items(display, window, atom(net_wm_window_type), XA_ATOM);
        if (holds(types, atom(net_wm_window_type_desktop)) || holds(types, atom(net_wm_window_type_dock))) {
            return std::nullopt;
        }
        // The cat never stands down for a window of its own: a tiling window manager gives the pet
        // window its whole monitor without a frame, which would otherwise read as full screen.
        const auto owner = property_items(display, window, atom(net_wm_pid), XA_CARDINAL);
        if (!owner.empty() && owner.front() == static_cast<unsigned long>(::getpid())) {
            return std::nullopt;
        }
        const auto state = property_items(display, window, atom(net_wm_state), XA_ATOM);
        if (holds(state, atom(net_wm_state_hidden))) {
            return std::nullopt;
        }
        int x = 0;
        int y = 0;
        Window child = None;
        if (XTranslateCoordinates(display, window, m_root, 0, 0, &x, &y, &child) == 0) {
            return std::nullopt;
        }
        // The frame, where the window manager draws one, is part of what covers the screen.
        const auto frame = property_items(display, window, atom(net_frame_extents), XA_CARDINAL);
        const auto extent = [&frame](std::size_t side) -> long {
            return frame.size() == 4 ? static_cast<long>(frame[side]) : 0;
        };
        const long left = extent(0);
        const long right = extent(1);
        const long top = extent(2);
        const long bottom = extent(3);

        front_window front;
        front.id = window;
        front.bounds = {static_cast<std::int32_t>(x - left), static_cast<std::int32_t>(y - top),
                        static_cast<std::uint32_t>(attributes.width + left + right),
                        static_cast<std::uint32_t>(attributes.height + top + bottom)};
        front.full_screen = holds(state, atom(net_wm_state_fullscreen));
        front.decorated = left + right + top + bottom > 0;
        return front;
    }

    // What is in front now; a window that went while it was being read is nothing.
    std::optional<front_window> look() {
        const int errors_before = trapped_errors.load();
        const Window active = active_window();
        follow(active);
        auto front = describe(active);
        XSync(m_display.get(), False);
        if (trapped_errors.load() != errors_before) {
            follow(None);
            XSync(m_display.get(), False);
            return std::nullopt;
        }
        return front;
    }

    [[nodiscard]] bool concerns(const XEvent& event) const {
        switch (event.type) {
        case PropertyNotify:
            if (event.xproperty.window == m_root) {
                return event.xproperty.atom == atom(net_active_window);
            }
            return event.xproperty.atom == atom(net_wm_state) || event.xproperty.atom == atom(net_frame_extents) ||
                   event.xproperty.atom == atom(net_wm_window_type);
        case ConfigureNotify:
        case MapNotify:
        case UnmapNotify:
        case DestroyNotify:
            return true;
        default:
            return false;
        }
    }

    void serve() {
        name_this_thread("front-window");
        Display* display = m_display.get();
        std::optional<front_window> told = look();
        m_handler(told);
        std::array<pollfd, 2> waits{{{ConnectionNumber(display), POLLIN, 0}, {m_wake, POLLIN, 0}}};
        while (true) {
            bool changed = false;
            while (XPending(display) > 0) {
                XEvent event{};
                XNextEvent(display, &event);
                changed = concerns(event) || changed;
            }
            if (changed) {
                // A burst of events (a window going full screen moves, resizes and restates
                // itself) is read as one look at the end of it.
                if (auto now = look(); now != told) {
                    told = now;
                    m_handler(told);
                }
                continue;
            }
            waits[0].revents = 0;
            waits[1].revents = 0;
            if (poll(waits.data(), waits.size(), -1) < 0) {
                continue;
            }
            if ((waits[1].revents & POLLIN) != 0) {
                break;
            }
            if ((waits[0].revents & (POLLERR | POLLHUP)) != 0) {
                // The display is gone; so is everything in front.
                if (told) {
                    m_handler(std::nullopt);
                }
                break;
            }
        }
    }

    static constexpr std::size_t net_active_window = 0;
    static constexpr std::size_t net_wm_state = 1;
    static constexpr std::size_t net_wm_state_fullscreen = 2;
    static constexpr std::size_t net_wm_state_hidden = 3;
    static constexpr std::size_t net_frame_extents = 4;
    static constexpr std::size_t net_wm_window_type = 5;
    static constexpr std::size_t net_wm_window_type_desktop = 6;
    static constexpr std::size_t net_wm_window_type_dock = 7;
    static constexpr std::size_t net_wm_pid = 8;
    static constexpr std::size_t atom_count = 9;

    std::unique_ptr<Display, display_closer> m_display;
    int m_wake = -1;
    handler m_handler;
    std::array<Atom, atom_count> m_atoms{};
    Window m_root = None;
    Window m_followed = None;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<front_window_watch> make_front_window_watch() {
    return std::make_unique<x11_front_window_watch>();
}

} // namespace tovi::detail
