// The pet window on the real desktop takes every size it is given, smaller than it started as
// well as larger, although the user cannot resize it. The event loop owns the main thread; the
// checks run on a second thread and read the size the X server holds.

#include "base/windows.hpp"
#include "gtk/gtk_platform.hpp"
#include "pet_window_fixture.hpp"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace tovi {
namespace {

struct window_size {
    int width = 0;
    int height = 0;
    bool operator==(const window_size&) const = default;
};

void PrintTo(const window_size& size, std::ostream* out) {
    *out << size.width << " x " << size.height;
}

// The size of the pet window's X window as the server has it, asked for on the UI thread.
window_size server_size(gtk_platform& ui) {
    window_size size;
    ui.run_on_ui_and_wait([&] {
        GdkWindow* native = testing::pet_x_window(ui);
        if (native == nullptr) return;
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        if (XGetGeometry(GDK_WINDOW_XDISPLAY(native), GDK_WINDOW_XID(native), &root, &x, &y, &width, &height, &border,
                         &depth) != 0) {
            size = {static_cast<int>(width), static_cast<int>(height)};
        }
    });
    return size;
}

window_size wait_for_size(gtk_platform& ui, window_size wanted) {
    window_size seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        seen = server_size(ui);
        if (seen == wanted) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
}

TEST(pet_window_size, follows_every_scale_down_as_well_as_up) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    testing::with_pet_window([](gtk_platform& ui) {
        EXPECT_EQ(wait_for_size(ui, {400, 340}), (window_size{400, 340})) << "the declared size at first";
        // Down from the first size, up past it, and down again from a larger one.
        for (const int percent : {70, 85, 150, 125, 100, 70}) {
            const double scale = percent / 100.0;
            const window_size wanted{static_cast<int>(std::lround(pet_width * scale)),
                                     static_cast<int>(std::lround(pet_height * scale))};
            ASSERT_TRUE(ui.set_window_size(pet_label, pet_width * scale, pet_height * scale));
            EXPECT_EQ(wait_for_size(ui, wanted), wanted) << "scale " << percent << " %";
        }
    });
}

} // namespace
} // namespace tovi
