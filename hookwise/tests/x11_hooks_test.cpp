// What capture does on X11 alone: the X server's auto-repeat, which raw events do not carry, is
// reported as the server would repeat; no display fails the start; the cursor in root
// coordinates. The behaviour every backend shares is in hooks_test.cpp.

#include "hooks.hpp"
#include "injector.hpp"

// Before the X11 headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// X.h names its event types with macros that would replace our enumerators.
#undef KeyPress
#undef KeyRelease
#undef ButtonPress
#undef ButtonRelease

#include <linux/input-event-codes.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace hookwise::test {
namespace {

using namespace std::chrono_literals;

// The test's own connection, through which it injects input with XTest.
class x11_hooks : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(inject.error().empty()) << inject.error(); }

    Display* display() const { return inject.display(); }
    unsigned keycode_of(KeySym keysym) const { return inject.keycode_of(physical_key{keysym, 0}); }
    void key(unsigned keycode, bool down) { inject.key_code(keycode, down); }
    void tap_key(unsigned keycode) {
        key(keycode, true);
        key(keycode, false);
    }

    injector inject;
};

// Restores the server's repeat settings, which outlive this test's connection.
class repeat_settings_guard {
public:
    explicit repeat_settings_guard(Display* display) : m_display(display) {
        XkbGetAutoRepeatRate(m_display, XkbUseCoreKbd, &m_delay, &m_interval);
        XGetKeyboardControl(m_display, &m_control);
    }
    ~repeat_settings_guard() {
        XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, m_delay, m_interval);
        for (unsigned keycode : m_changed_keys) {
            const bool was_on = (m_control.auto_repeats[keycode / 8] >> (keycode % 8) & 1) != 0;
            set_key_repeat(keycode, was_on);
        }
        XSync(m_display, False);
    }

    void set_key_repeat(unsigned keycode, bool on) {
        XKeyboardControl values{};
        values.key = static_cast<int>(keycode);
        values.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
        XChangeKeyboardControl(m_display, KBKey | KBAutoRepeatMode, &values);
        XSync(m_display, False);
        m_changed_keys.push_back(keycode);
    }

private:
    Display* m_display;
    unsigned m_delay = 0;
    unsigned m_interval = 0;
    XKeyboardState m_control{};
    std::vector<unsigned> m_changed_keys;
};

TEST_F(x11_hooks, a_held_key_repeats_at_the_server_rate_and_releases_once) {
    repeat_settings_guard guard(display());
    recorder events;
    auto handle = start_hooks(events.callback());
    ASSERT_TRUE(handle.has_value()) << handle.error();

    // Changed after the start, so the capture has to follow the server's notification.
    constexpr unsigned delay_ms = 150;
    constexpr unsigned interval_ms = 40;
    XkbSetAutoRepeatRate(display(), XkbUseCoreKbd, delay_ms, interval_ms);
    XSync(display(), False);

    const unsigned j = keycode_of(XK_j);
    const auto pressed_at = std::chrono::steady_clock::now();
    key(j, true);
    std::this_thread::sleep_for(400ms);
    key(j, false);
    const auto held = std::chrono::steady_clock::now() - pressed_at;

    const auto got = events.take(100, 300ms);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().kind, HookEventKind::KeyRelease);
    EXPECT_EQ(got.back().key, KeyId{Key::KeyJ});
    const auto held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(held).count();
    const auto expected_repeats = (held_ms - delay_ms) / interval_ms;
    const auto presses = static_cast<long>(presses_of(got, Key::KeyJ));
    // One press of our own plus the repeats; a scheduling hiccup may cost one either way.
    EXPECT_GE(presses, 1 + expected_repeats - 1);
    EXPECT_LE(presses, 1 + expected_repeats + 1);
    for (std::size_t i = 1; i < got.size() && i + 1 < got.size(); ++i) {
        const auto gap = got[i].time - got[i - 1].time;
        EXPECT_GE(gap, std::chrono::milliseconds(interval_ms) - 10ms) << "repeat " << i;
    }
}

TEST_F(x11_hooks, keys_the_server_does_not_repeat_report_one_press) {
    repeat_settings_guard guard(display());
    XkbSetAutoRepeatRate(display(), XkbUseCoreKbd, 100, 30);
    const unsigned k = keycode_of(XK_k);
    guard.set_key_repeat(k, false);

    recorder events;
    auto handle = start_hooks(events.callback());
    ASSERT_TRUE(handle.has_value()) << handle.error();

    // Holding a non-repeating key must not stop the repeat of the key held before it.
    const unsigned shift = keycode_of(XK_Shift_L);
    const unsigned l = keycode_of(XK_l);
    key(k, true);
    std::this_thread::sleep_for(250ms);
    key(l, true);
    key(shift, true);
    std::this_thread::sleep_for(250ms);
    key(shift, false);
    key(l, false);
    key(k, false);

    const auto got = events.take(100, 300ms);
    EXPECT_EQ(presses_of(got, Key::KeyK), 1u);
    EXPECT_EQ(presses_of(got, Key::ShiftLeft), 1u);
    EXPECT_GE(presses_of(got, Key::KeyL), 5u);
}

TEST_F(x11_hooks, a_held_key_stops_repeating_when_capture_stops) {
    repeat_settings_guard guard(display());
    XkbSetAutoRepeatRate(display(), XkbUseCoreKbd, 50, 20);
    recorder events;
    {
        auto handle = start_hooks(events.callback());
        ASSERT_TRUE(handle.has_value()) << handle.error();
        key(keycode_of(XK_m), true);
        events.take(3);
    }
    std::this_thread::sleep_for(100ms);
    key(keycode_of(XK_m), false);
    EXPECT_TRUE(events.take(1, 100ms).empty());
}

TEST_F(x11_hooks, a_failed_start_leaves_no_thread_and_a_later_start_works) {
    const std::string display_name = std::getenv("DISPLAY");
    recorder events;
    auto callback = events.callback();

    unsetenv("DISPLAY");
    auto failed = start_hooks(callback);
    auto failed_by_choice = start_hooks(callback, Backend::XInput2);
    auto no_cursor = cursor_sampler::open(Backend::XInput2);
    setenv("DISPLAY", display_name.c_str(), 1);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "cannot open X display");
    ASSERT_FALSE(failed_by_choice.has_value());
    EXPECT_EQ(failed_by_choice.error().kind, StartError::Kind::Failed);
    EXPECT_EQ(failed_by_choice.error().text, "cannot open X display");
    ASSERT_FALSE(no_cursor.has_value());
    EXPECT_EQ(no_cursor.error(), "cannot open X display");
    EXPECT_EQ(callback.use_count(), 1);

    auto handle = start_hooks(callback);
    ASSERT_TRUE(handle.has_value()) << handle.error();
    tap_key(keycode_of(XK_a));
    EXPECT_EQ(events.take(2).size(), 2u);
}

TEST_F(x11_hooks, the_cursor_sampler_reads_the_pointer_in_root_coordinates) {
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "XInput2 chosen" : "the platform's default");
        auto sampler = chosen ? cursor_sampler::open(Backend::XInput2) : cursor_sampler::open();
        ASSERT_TRUE(sampler.has_value()) << sampler.error();
        const int x = chosen ? 321 : 123;
        inject.move_to(x, 45);
        const auto position = sampler->position();
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(position->x, static_cast<double>(x));
        EXPECT_EQ(position->y, 45.0);
    }
}

// Sets the display's keymap as a user does; the keymap outlives the test's connection, so the
// guard puts the US one back.
void set_layout(const std::string& layout, const std::string& variant = {}) {
    const std::string command = "setxkbmap -layout '" + layout + "' -variant '" + variant + "' -option ''";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct us_layout_guard {
    us_layout_guard() = default;
    us_layout_guard(const us_layout_guard&) = delete;
    us_layout_guard& operator=(const us_layout_guard&) = delete;
    ~us_layout_guard() { set_layout("us"); }
};

std::string name_of(const KeyId& key) {
    if (const auto* known = std::get_if<Key>(&key)) {
        return std::string(key_name(*known));
    }
    return "OtherKey(" + std::to_string(std::get<OtherKey>(key).code) + ")";
}

// The identity of a key follows what the active layout types on it, as a Windows virtual key
// does, and a keymap or group changed while capturing renames the next key, with no restart.
TEST_F(x11_hooks, keys_are_named_after_the_active_layout_and_group_followed_while_capturing) {
    us_layout_guard guard;
    set_layout("fr");
    recorder events;
    auto handle = start_hooks(events.callback());
    ASSERT_TRUE(handle.has_value()) << handle.error();

    struct key_case {
        const char* label;
        std::function<void()> change; // to the layout, before the key
        unsigned key;                 // the kernel's code: its place on a US keyboard
        const char* expected;
    };
    const auto group = [this](unsigned index) {
        return [this, index] {
            XkbLockGroup(display(), XkbUseCoreKbd, index);
            XSync(display(), False);
        };
    };
    const key_case cases[] = {
        {"AZERTY a", {}, KEY_Q, "KeyA"},
        {"AZERTY digit on the second level", {}, KEY_1, "Digit1"},
        {"AZERTY comma", {}, KEY_M, "Comma"},
        {"AZERTY m", {}, KEY_SEMICOLON, "KeyM"},
        {"QWERTZ z, set while capturing", [] { set_layout("de"); }, KEY_Y, "KeyZ"},
        {"QWERTZ minus", {}, KEY_SLASH, "Minus"},
        {"Dvorak o", [] { set_layout("us", "dvorak"); }, KEY_S, "KeyO"},
        {"us,ru in the US group", [] { set_layout("us,ru"); }, KEY_SLASH, "Slash"},
        {"us,ru in the Russian group: a period", group(1), KEY_SLASH, "Period"},
        {"us,ru in the Russian group: a Cyrillic letter keeps its place", {}, KEY_Q, "KeyQ"},
        {"back in the US group", group(0), KEY_SLASH, "Slash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.change) {
            c.change();
        }
        tap_key(c.key + 8);
        const auto got = events.take(2);
        ASSERT_EQ(got.size(), 2U);
        EXPECT_EQ(name_of(got[0].key), c.expected);
        EXPECT_EQ(name_of(got[1].key), c.expected);
    }

    // A key held while the layout changes comes up under the name it went down with.
    set_layout("fr");
    key(KEY_Q + 8, true);
    set_layout("us");
    key(KEY_Q + 8, false);
    const auto got = events.take(2);
    ASSERT_EQ(got.size(), 2U);
    EXPECT_EQ(name_of(got[0].key), "KeyA");
    EXPECT_EQ(name_of(got[1].key), "KeyA");
}

} // namespace
} // namespace hookwise::test
