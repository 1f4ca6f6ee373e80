#include "base/shortcut.hpp"
#include "linux/shortcut_service_x11.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// After the test framework: Xlib's macros (None, Bool, …) clash with its names.
#include <X11/Xlib.h>

namespace tovi::detail {
namespace {

using namespace std::chrono_literals;

TEST(shortcut_service_x11, every_key_the_parser_accepts_has_a_key_code) {
    for (const auto code : shortcut_key_codes()) {
        EXPECT_TRUE(evdev_code_of(code).has_value()) << code;
    }
}

struct report {
    Shortcut shortcut;
    shortcut_state state;
    bool operator==(const report&) const = default;
};

class x11_service : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display";
        }
        ASSERT_TRUE(service.start([this](const Shortcut& s, shortcut_state state) {
            const std::scoped_lock lock(mutex);
            reports.push_back({s, state});
            changed.notify_all();
        }));
    }

    // Sends real key events through the server, as the user's keyboard would.
    static void type(const std::string& xdotool_arguments) {
        const std::string command = "xdotool " + xdotool_arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::vector<report> wait_for(std::size_t count, std::chrono::milliseconds limit = 2s) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return reports.size() >= count; });
        return reports;
    }

    std::vector<report> settle() {
        std::this_thread::sleep_for(300ms);
        const std::scoped_lock lock(mutex);
        return reports;
    }

    void clear() {
        const std::scoped_lock lock(mutex);
        reports.clear();
    }

    static Shortcut shortcut_of(std::string_view text) { return parse_shortcut(text).value(); }

    x11_shortcut_service service;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<report> reports;
};

TEST_F(x11_service, reports_one_press_and_one_release_of_a_registered_combination) {
    // Not the default combination: a running instance of the program may hold that one.
    const auto combo = shortcut_of("CommandOrControl+Alt+K");
    ASSERT_TRUE(service.register_shortcut(combo));
    type("key ctrl+alt+k");
    EXPECT_EQ(wait_for(2), (std::vector<report>{{combo, shortcut_state::pressed}, {combo, shortcut_state::released}}));

    // Other modifiers or the bare key are not the combination.
    clear();
    type("key ctrl+k key alt+k key ctrl+alt+shift+k key k");
    EXPECT_TRUE(settle().empty());
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

TEST_F(x11_service, a_held_combination_is_one_press_despite_auto_repeat) {
    const auto combo = shortcut_of("Ctrl+Shift+F5");
    ASSERT_TRUE(service.register_shortcut(combo));
    type("keydown ctrl+shift+F5 sleep 1.2 keyup F5 keyup ctrl+shift");
    EXPECT_EQ(settle(), (std::vector<report>{{combo, shortcut_state::pressed}, {combo, shortcut_state::released}}));
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

TEST_F(x11_service, caps_lock_and_num_lock_do_not_hide_the_combination) {
    const auto combo = shortcut_of("Alt+F7");
    ASSERT_TRUE(service.register_shortcut(combo));
    type("key Caps_Lock key Num_Lock key alt+F7 key Caps_Lock key Num_Lock");
    EXPECT_EQ(wait_for(2).size(), 2U);
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

TEST_F(x11_service, a_combination_held_by_another_client_cannot_be_registered) {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const auto combo = shortcut_of("Ctrl+Alt+J");
    const int keycode = XKeysymToKeycode(other, XStringToKeysym("j"));
    XGrabKey(other, keycode, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    const auto refused = service.register_shortcut(combo);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "combination held by another program");

    // Released by the other client, the same combination registers without a restart.
    XUngrabKey(other, keycode, ControlMask | Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
    ASSERT_TRUE(service.register_shortcut(combo));
    type("key ctrl+alt+j");
    EXPECT_EQ(wait_for(2).size(), 2U);
    ASSERT_TRUE(service.unregister_shortcut(combo));
    XCloseDisplay(other);
}

TEST_F(x11_service, a_combination_registered_twice_stays_until_unregistered_twice) {
    const auto combo = shortcut_of("Super+F8");
    ASSERT_TRUE(service.register_shortcut(combo));
    ASSERT_TRUE(service.register_shortcut(shortcut_of("super + f8")));
    ASSERT_TRUE(service.unregister_shortcut(combo));
    type("key super+F8");
    EXPECT_EQ(wait_for(2).size(), 2U);

    ASSERT_TRUE(service.unregister_shortcut(combo));
    EXPECT_FALSE(service.unregister_shortcut(combo));
    clear();
    type("key super+F8");
    EXPECT_TRUE(settle().empty());
}

// The display's keymap, as the user sets it; it outlives the test's connections, so the guard
// puts the US one back.
struct layout_guard {
    explicit layout_guard(const char* layout) { set(layout); }
    layout_guard(const layout_guard&) = delete;
    layout_guard& operator=(const layout_guard&) = delete;
    ~layout_guard() { set("us"); }
    static void set(const char* layout) {
        const std::string command = std::string("setxkbmap -layout ") + layout + " -option ''";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

// The combination's key is the one the user sees: on AZERTY, Ctrl+Alt+A is the key that types
// "a" (where US has Q), as capture names it; a layout changed while registered moves the grab.
TEST_F(x11_service, the_key_grabbed_is_the_one_that_types_the_letter_in_the_active_layout) {
    layout_guard azerty("fr");
    const auto combo = shortcut_of("Ctrl+Alt+A");
    ASSERT_TRUE(service.register_shortcut(combo));
    // xdotool presses whichever key types the keysym in the active layout.
    type("key ctrl+alt+q");
    EXPECT_TRUE(settle().empty());
    type("key ctrl+alt+a");
    EXPECT_EQ(wait_for(2), (std::vector<report>{{combo, shortcut_state::pressed}, {combo, shortcut_state::released}}));

    clear();
    layout_guard::set("us");
    // The service hears of the new keymap on its own connection and grabs again.
    std::this_thread::sleep_for(300ms);
    type("key ctrl+alt+a");
    EXPECT_EQ(wait_for(2), (std::vector<report>{{combo, shortcut_state::pressed}, {combo, shortcut_state::released}}));
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

// A stopped service lets go of its grabs and refuses, and started again it serves as before: its
// new thread must not take the old stop for its own, or registrations would succeed and no press
// would ever be reported.
TEST_F(x11_service, stopped_it_refuses_and_started_again_it_reports) {
    const auto combo = shortcut_of("Ctrl+Shift+F10");
    ASSERT_TRUE(service.register_shortcut(combo));
    service.stop();
    const auto refused = service.register_shortcut(combo);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "shortcut service stopped");
    type("key ctrl+shift+F10");
    EXPECT_TRUE(settle().empty());

    ASSERT_TRUE(service.start([this](const Shortcut& s, shortcut_state state) {
        const std::scoped_lock lock(mutex);
        reports.push_back({s, state});
        changed.notify_all();
    }));
    ASSERT_TRUE(service.register_shortcut(combo));
    type("key ctrl+shift+F10");
    EXPECT_EQ(wait_for(2), (std::vector<report>{{combo, shortcut_state::pressed}, {combo, shortcut_state::released}}));
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

TEST(shortcut_service_x11_unstarted, refuses_registration) {
    x11_shortcut_service service;
    const auto refused = service.register_shortcut(parse_shortcut("F5").value());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "shortcut service not started");
}

} // namespace
} // namespace tovi::detail
