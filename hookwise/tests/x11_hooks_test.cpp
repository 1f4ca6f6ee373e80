#include "hooks.hpp"
#include <hookwise/hookwise.hpp>

// Before the X11 headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// X.h names its event types with macros that would replace our enumerators.
#undef KeyPress
#undef KeyRelease
#undef ButtonPress
#undef ButtonRelease

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace hookwise {

void PrintTo(const KeyId& key, std::ostream* out) {
    if (const auto* known = std::get_if<Key>(&key)) {
        *out << key_name(*known);
    } else {
        *out << "OtherKey(" << std::get<OtherKey>(key).code << ")";
    }
}

namespace {

using namespace std::chrono_literals;

// Collects what the hook thread reports, for the test thread to wait on.
class recorder {
public:
    HookCallback callback() {
        return std::make_shared<const std::function<void(const HookEvent&)>>([this](const HookEvent& event) {
            {
                std::lock_guard lock(m_mutex);
                m_events.push_back(event);
            }
            m_changed.notify_all();
        });
    }

    // Waits until `count` events arrived (or 2 s passed) and takes them all.
    std::vector<HookEvent> take(std::size_t count, std::chrono::milliseconds timeout = 2000ms) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HookEvent> m_events;
};

struct display_closer {
    void operator()(Display* display) const noexcept { XCloseDisplay(display); }
};

// The test's own connection, through which it injects input with XTest.
class x11_hooks : public testing::Test {
protected:
    void SetUp() override {
        m_display.reset(XOpenDisplay(nullptr));
        ASSERT_NE(m_display, nullptr) << "these tests need an X server in DISPLAY";
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display(), &event_base, &error_base, &major, &minor));
    }

    Display* display() const { return m_display.get(); }

    unsigned keycode_of(KeySym keysym) const { return XKeysymToKeycode(display(), keysym); }

    void key(unsigned keycode, bool down) const {
        XTestFakeKeyEvent(display(), keycode, down ? True : False, CurrentTime);
        XSync(display(), False);
    }

    void button(unsigned number, bool down) const {
        XTestFakeButtonEvent(display(), number, down ? True : False, CurrentTime);
        XSync(display(), False);
    }

    void tap_key(unsigned keycode) const {
        key(keycode, true);
        key(keycode, false);
    }

    std::unique_ptr<Display, display_closer> m_display;
};

struct key_case {
    const char* label;
    KeySym keysym;    // resolved through the server's keymap, so the test does not restate our table
    unsigned keycode; // for keys the layout leaves without a keysym
    KeyId expected;
};

const key_case key_cases[] = {
    {"letter a", XK_a, 0, Key::KeyA},
    {"letter q", XK_q, 0, Key::KeyQ},
    {"letter z", XK_z, 0, Key::KeyZ},
    {"digit 1", XK_1, 0, Key::Digit1},
    {"digit 0", XK_0, 0, Key::Digit0},
    {"left Shift", XK_Shift_L, 0, Key::ShiftLeft},
    {"right Shift", XK_Shift_R, 0, Key::ShiftRight},
    {"left Control", XK_Control_L, 0, Key::ControlLeft},
    {"right Control", XK_Control_R, 0, Key::ControlRight},
    {"left Alt", XK_Alt_L, 0, Key::AltLeft},
    {"right Alt", XK_Alt_R, 0, Key::AltRight},
    {"left Super", XK_Super_L, 0, Key::MetaLeft},
    {"Menu", XK_Menu, 0, Key::ContextMenu},
    {"Escape", XK_Escape, 0, Key::Escape},
    {"Return", XK_Return, 0, Key::Enter},
    {"keypad Enter reports Enter", XK_KP_Enter, 0, Key::Enter},
    {"space", XK_space, 0, Key::Space},
    {"BackSpace", XK_BackSpace, 0, Key::Backspace},
    {"Tab", XK_Tab, 0, Key::Tab},
    {"grave", XK_grave, 0, Key::Backquote},
    {"minus", XK_minus, 0, Key::Minus},
    {"equal", XK_equal, 0, Key::Equal},
    {"bracketleft", XK_bracketleft, 0, Key::BracketLeft},
    {"backslash", XK_backslash, 0, Key::Backslash},
    {"semicolon", XK_semicolon, 0, Key::Semicolon},
    {"apostrophe", XK_apostrophe, 0, Key::Quote},
    {"comma", XK_comma, 0, Key::Comma},
    {"period", XK_period, 0, Key::Period},
    {"slash", XK_slash, 0, Key::Slash},
    {"less, the extra ISO key", XK_less, 0, Key::IntlBackslash},
    {"F1", XK_F1, 0, Key::F1},
    {"F12", XK_F12, 0, Key::F12},
    {"F13 has no keysym in this layout", 0, 191, Key::F13},
    {"Home", XK_Home, 0, Key::Home},
    {"Page Down", XK_Next, 0, Key::PageDown},
    {"Delete", XK_Delete, 0, Key::Delete},
    {"Up", XK_Up, 0, Key::ArrowUp},
    {"Left", XK_Left, 0, Key::ArrowLeft},
    {"Print", XK_Print, 0, Key::PrintScreen},
    {"Pause", XK_Pause, 0, Key::Pause},
    {"keypad 0", XK_KP_Insert, 0, Key::Numpad0},
    {"keypad 7", XK_KP_Home, 0, Key::Numpad7},
    {"keypad multiply", XK_KP_Multiply, 0, Key::NumpadMultiply},
    {"keypad subtract", XK_KP_Subtract, 0, Key::NumpadSubtract},
    {"keypad decimal", XK_KP_Delete, 0, Key::NumpadDecimal},
    {"keypad divide", XK_KP_Divide, 0, Key::NumpadDivide},
    {"unknown key (mute) carries its key code", XF86XK_AudioMute, 0, OtherKey{121}},
};

TEST_F(x11_hooks, keys_arrive_as_press_and_release_with_their_identity) {
    recorder events;
    auto handle = start_hooks(events.callback());
    ASSERT_TRUE(handle.has_value()) << handle.error();

    for (const auto& c : key_cases) {
        SCOPED_TRACE(c.label);
        const unsigned keycode = c.keysym != 0 ? keycode_of(c.keysym) : c.keycode;
        ASSERT_NE(keycode, 0u) << "the server's keymap lacks this key";
        tap_key(keycode);
        const auto got = events.take(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, HookEventKind::KeyPress);
        EXPECT_EQ(got[0].key, c.expected);
        EXPECT_EQ(got[1].kind, HookEventKind::KeyRelease);
        EXPECT_EQ(got[1].key, c.expected);
    }
}

TEST_F(x11_hooks, left_middle_and_right_buttons_arrive_while_wheel_and_motion_report_nothing) {
    recorder events;
    auto handle = start_hooks(events.callback());
    ASSERT_TRUE(handle.has_value()) << handle.error();

    XTestFakeMotionEvent(display(), -1, 10, 10, CurrentTime);
    XTestFakeRelativeMotionEvent(display(), 25, 7, CurrentTime);
    for (unsigned wheel : {4u, 5u, 6u, 7u}) {
        button(wheel, true);
        button(wheel, false);
    }
    button(8, true);
    button(8, false);
    button(1, true);
    button(3, true);
    button(2, true);
    button(2, false);
    button(3, false);
    button(1, false);

    const auto got = events.take(6);
    const std::vector<std::pair<HookEventKind, MouseButton>> expected = {
        {HookEventKind::ButtonPress, MouseButton::Left},    {HookEventKind::ButtonPress, MouseButton::Right},
        {HookEventKind::ButtonPress, MouseButton::Middle},  {HookEventKind::ButtonRelease, MouseButton::Middle},
        {HookEventKind::ButtonRelease, MouseButton::Right}, {HookEventKind::ButtonRelease, MouseButton::Left},
    };
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].first) << "event " << i;
        EXPECT_EQ(got[i].button, expected[i].second) << "event " << i;
    }
}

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

std::size_t presses_of(const std::vector<HookEvent>& events, Key key) {
    std::size_t count = 0;
    for (const auto& event : events) {
        count += event.kind == HookEventKind::KeyPress && event.key == KeyId{key} ? 1 : 0;
    }
    return count;
}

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

TEST_F(x11_hooks, stop_returns_promptly_releases_the_callback_and_may_be_repeated) {
    recorder events;
    auto callback = events.callback();
    auto handle = start_hooks(callback);
    ASSERT_TRUE(handle.has_value()) << handle.error();
    EXPECT_EQ(callback.use_count(), 2);

    const auto before = std::chrono::steady_clock::now();
    handle->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    EXPECT_EQ(callback.use_count(), 1);
    handle->stop();

    tap_key(keycode_of(XK_a));
    EXPECT_TRUE(events.take(1, 200ms).empty());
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

TEST_F(x11_hooks, a_starter_that_gave_up_leaves_no_capture_behind) {
    recorder events;
    auto callback = events.callback();
    detail::start_options options;
    options.handshake_timeout = 100ms;
    options.before_install = [] { std::this_thread::sleep_for(300ms); };

    const auto before = std::chrono::steady_clock::now();
    auto result = detail::start_hooks(callback, std::move(options));
    const auto took = std::chrono::steady_clock::now() - before;

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), detail::handshake_timeout_text);
    EXPECT_GE(took, 100ms);
    EXPECT_EQ(callback.use_count(), 1) << "the hook thread still holds the callback";
    tap_key(keycode_of(XK_a));
    EXPECT_TRUE(events.take(1, 200ms).empty());
}

TEST_F(x11_hooks, the_cursor_sampler_reads_the_pointer_in_root_coordinates) {
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "XInput2 chosen" : "the platform's default");
        auto sampler = chosen ? cursor_sampler::open(Backend::XInput2) : cursor_sampler::open();
        ASSERT_TRUE(sampler.has_value()) << sampler.error();
        const int x = chosen ? 321 : 123;
        XTestFakeMotionEvent(display(), -1, x, 45, CurrentTime);
        XSync(display(), False);
        const auto position = sampler->position();
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(position->x, static_cast<double>(x));
        EXPECT_EQ(position->y, 45.0);
    }
}

} // namespace
} // namespace hookwise
