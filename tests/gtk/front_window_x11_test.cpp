// The X11 watch of the window in front, on the test display. The test plays the window manager:
// it names the active window on the root and states that window's properties itself, so every
// change the watch must follow is made exactly once, when the test says.

#include "linux/front_window.hpp"

// Before Xlib, whose None macro would break GoogleTest's own None.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tovi {
namespace {

using namespace std::chrono_literals;

class reports {
public:
    void add(const std::optional<front_window>& front) {
        const std::scoped_lock lock(m_mutex);
        m_seen.push_back(front);
        m_changed.notify_all();
    }
    // Waits until the latest report satisfies the test.
    bool latest_is(const std::function<bool(const std::optional<front_window>&)>& wanted,
                   std::chrono::milliseconds within = 5s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, within, [&] { return !m_seen.empty() && wanted(m_seen.back()); });
    }
    std::size_t count() {
        const std::scoped_lock lock(m_mutex);
        return m_seen.size();
    }
    std::optional<front_window> latest() {
        const std::scoped_lock lock(m_mutex);
        return m_seen.empty() ? std::nullopt : m_seen.back();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<front_window>> m_seen;
};

class front_window_x11 : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "needs DISPLAY";
        root = DefaultRootWindow(display);
        active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        state = XInternAtom(display, "_NET_WM_STATE", False);
        full_screen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
        frame = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
        type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        desktop_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XDeleteProperty(display, root, active);
        XSync(display, False);
        watch = detail::make_front_window_watch();
        ASSERT_TRUE(watch->start([this](const std::optional<front_window>& front) { seen.add(front); }));
        ASSERT_TRUE(seen.latest_is([](const auto& front) { return !front; })) << "nothing is active yet";
    }
    void TearDown() override {
        watch->stop();
        XDeleteProperty(display, root, active);
        XCloseDisplay(display);
    }

    Window mapped_window(int x, int y, unsigned width, unsigned height) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True; // no window manager here to place it
        const Window window = XCreateWindow(display, root, x, y, width, height, 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        return window;
    }
    void make_active(Window window) {
        const auto id = static_cast<unsigned long>(window);
        XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&id), 1);
        XSync(display, False);
    }
    void set_atoms(Window window, Atom property, std::vector<unsigned long> atoms) {
        XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        XSync(display, False);
    }

    Display* display = nullptr;
    Window root = None;
    Atom active = None, state = None, full_screen = None, hidden = None, frame = None, type = None, desktop_type = None;
    reports seen;
    std::unique_ptr<front_window_watch> watch;
};

TEST_F(front_window_x11, follows_the_active_window_its_state_geometry_and_frame) {
    const Window film = mapped_window(0, 0, 1280, 800);
    make_active(film);
    ASSERT_TRUE(seen.latest_is([&](const auto& front) {
        return front && front->id == film && front->bounds == monitor_rect{0, 0, 1280, 800} && !front->full_screen &&
               !front->decorated;
    }));

    set_atoms(film, state, {full_screen});
    ASSERT_TRUE(seen.latest_is([](const auto& front) { return front && front->full_screen; }));

    XMoveResizeWindow(display, film, 100, 50, 640, 480);
    XSync(display, False);
    ASSERT_TRUE(seen.latest_is([](const auto& front) {
        return front && front->bounds == monitor_rect{100, 50, 640, 480};
    }));

    const std::vector<unsigned long> extents{4, 4, 24, 4}; // left, right, top, bottom
    XChangeProperty(display, film, frame, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(extents.data()), 4);
    XSync(display, False);
    ASSERT_TRUE(seen.latest_is([](const auto& front) {
        return front && front->decorated && front->bounds == monitor_rect{96, 26, 648, 508};
    }));

    set_atoms(film, state, {});
    ASSERT_TRUE(seen.latest_is([](const auto& front) { return front && !front->full_screen; }));

    // Minimised, then the focus goes to no window at all.
    set_atoms(film, state, {hidden});
    ASSERT_TRUE(seen.latest_is([](const auto& front) { return !front; }));
    set_atoms(film, state, {});
    ASSERT_TRUE(seen.latest_is([](const auto& front) { return front.has_value(); }));
    XDeleteProperty(display, root, active);
    XSync(display, False);
    ASSERT_TRUE(seen.latest_is([](const auto& front) { return !front; }));
    XDestroyWindow(display, film);
}

TEST_F(front_window_x11, a_window_that_goes_while_active_is_nothing_and_the_watch_lives_on) {
    const Window first = mapped_window(0, 0, 1280, 800);
    make_active(first);
    ASSERT_TRUE(seen.latest_is([&](const auto& front) { return front && front->id == first; }));
    XUnmapWindow(display, first);
    XSync(display, False);
    ASSERT_TRUE(seen.latest_is([](const auto& front) { return !front; })) << "unmapped";
    XMapWindow(display, first);
    XSync(display, False);
    ASSERT_TRUE(seen.latest_is([&](const auto& front) { return front && front->id == first; })) << "mapped again";

    // Destroyed while the root still names it: every look at it now fails on the server.
    XDestroyWindow(display, first);
    XSync(display, False);
    ASSERT_TRUE(seen.latest_is([](const auto& front) { return !front; })) << "destroyed";

    const Window second = mapped_window(1280, 0, 1280, 800);
    make_active(second);
    ASSERT_TRUE(seen.latest_is([&](const auto& front) { return front && front->id == second; }));
    XDestroyWindow(display, second);
}

TEST_F(front_window_x11, the_desktop_window_counts_as_nothing_in_front) {
    const Window desktop = mapped_window(0, 0, 1280, 800);
    set_atoms(desktop, type, {desktop_type});
    make_active(desktop);
    const Window other = mapped_window(10, 10, 100, 100);
    make_active(other);
    ASSERT_TRUE(seen.latest_is([&](const auto& front) { return front && front->id == other; }));
    make_active(desktop);
    ASSERT_TRUE(seen.latest_is([](const auto& front) { return !front; }));
    XDestroyWindow(display, other);
    XDestroyWindow(display, desktop);
}

// sway tiles the pet window over its whole output, frameless: it must not read as full screen.
TEST_F(front_window_x11, a_window_of_this_program_counts_as_nothing_in_front) {
    const Window ours = mapped_window(0, 0, static_cast<unsigned>(DisplayWidth(display, DefaultScreen(display))),
                                      static_cast<unsigned>(DisplayHeight(display, DefaultScreen(display))));
    const unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display, ours, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    set_atoms(ours, state, {full_screen});
    const Window other = mapped_window(10, 10, 100, 100);
    make_active(other);
    ASSERT_TRUE(seen.latest_is([&](const auto& front) { return front && front->id == other; }));
    make_active(ours);
    ASSERT_TRUE(seen.latest_is([](const auto& front) { return !front; }));
    XDestroyWindow(display, other);
    XDestroyWindow(display, ours);
}

TEST_F(front_window_x11, says_nothing_while_nothing_changes_and_nothing_once_stopped) {
    const Window film = mapped_window(0, 0, 1280, 800);
    make_active(film);
    ASSERT_TRUE(seen.latest_is([&](const auto& front) { return front && front->id == film; }));
    // A property that says nothing about the window's place or state is no change.
    XStoreName(display, film, "a film");
    XSync(display, False);
    const std::size_t settled = seen.count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(seen.count(), settled);

    watch->stop();
    set_atoms(film, state, {full_screen});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(seen.count(), settled);
    EXPECT_FALSE(seen.latest()->full_screen);
    XDestroyWindow(display, film);
}

} // namespace
} // namespace tovi
