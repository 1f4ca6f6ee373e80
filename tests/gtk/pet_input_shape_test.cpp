// The pet window's input shape on the real desktop: what the page asks for is what the X server
// holds, a region reaching past the window is refused, and an empty one gives the window back
// the pointer everywhere. The event loop owns the main thread; the checks run on a second one.

#include "base/windows.hpp"
#include "gtk/gtk_platform.hpp"
#include "pet_window_fixture.hpp"

#include <gtest/gtest.h>

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tovi {
namespace {

using pixels = std::vector<bool>;

// Which pixels of a width × height window the rectangles cover.
pixels coverage(const std::vector<window_rect>& rects, int width, int height) {
    pixels out(static_cast<std::size_t>(width * height), false);
    for (const window_rect& r : rects) {
        for (int y = std::max(0, r.y); y < std::min(height, r.y + r.height); ++y) {
            for (int x = std::max(0, r.x); x < std::min(width, r.x + r.width); ++x) {
                out[static_cast<std::size_t>(y * width + x)] = true;
            }
        }
    }
    return out;
}

// The input shape of the pet's X window as the server holds it, asked for on the UI thread.
std::vector<window_rect> server_shape(gtk_platform& ui) {
    std::vector<window_rect> rects;
    ui.run_on_ui_and_wait([&] {
        GdkWindow* native = testing::pet_x_window(ui);
        if (native == nullptr) return;
        int count = 0;
        int ordering = 0;
        XRectangle* got =
            XShapeGetRectangles(GDK_WINDOW_XDISPLAY(native), GDK_WINDOW_XID(native), ShapeInput, &count, &ordering);
        for (int i = 0; i < count; ++i) {
            rects.push_back({got[i].x, got[i].y, got[i].width, got[i].height});
        }
        XFree(got);
    });
    return rects;
}

bool shape_covers(gtk_platform& ui, const std::vector<window_rect>& wanted, int width, int height) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (coverage(server_shape(ui), width, height) == coverage(wanted, width, height)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(pet_input_shape, is_what_the_page_asks_within_the_window_and_everywhere_when_empty) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    testing::with_pet_window([](gtk_platform& ui) {
        const std::vector<window_rect> whole{{0, 0, 400, 340}};
        ASSERT_TRUE(shape_covers(ui, whole, 400, 340)) << "the whole window at first";

        const std::vector<window_rect> cat{{120, 40, 160, 150}, {30, 200, 340, 140}, {150, 100, 100, 120}};
        ASSERT_TRUE(ui.set_input_region(pet_label, cat));
        EXPECT_TRUE(shape_covers(ui, cat, 400, 340)) << "overlapping rectangles are one region";

        const std::vector<window_rect> past_the_edge{{10, 10, 20, 20}, {390, 0, 11, 10}};
        EXPECT_EQ(ui.set_input_region(pet_label, past_the_edge), fail(input_region_outside_error));
        EXPECT_TRUE(shape_covers(ui, cat, 400, 340)) << "a refused region leaves the last one";

        // A larger window takes a region the smaller one refused.
        ASSERT_TRUE(ui.set_window_size(pet_label, 600, 510));
        const std::vector<window_rect> big{{500, 400, 100, 110}};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        result<> applied = fail("not tried");
        while (!applied && std::chrono::steady_clock::now() < until) {
            applied = ui.set_input_region(pet_label, big);
            if (!applied) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(applied) << "once the window has grown";
        EXPECT_TRUE(shape_covers(ui, big, 600, 510));

        ASSERT_TRUE(ui.set_input_region(pet_label, {}));
        EXPECT_TRUE(shape_covers(ui, {{0, 0, 600, 510}}, 600, 510)) << "empty: the whole window again";
        EXPECT_FALSE(ui.set_input_region("settings", cat).has_value()) << "no such window";
    });
}

} // namespace
} // namespace tovi
