// Capture as every backend must behave, driven by the platform's own input injection: the same
// table of keys and the same start and stop on X11 (XTest) and on Windows (SendInput). What a
// backend does its own way is tested in its own file beside this one.

#include "hooks.hpp"
#include "injector.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace hookwise::test {
namespace {

using namespace std::chrono_literals;

class hooks : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(inject.error().empty()) << inject.error(); }

    injector inject;
    recorder events;
};

struct key_case {
    const char* label;
    physical_key key;
    KeyId expected;
};

const key_case key_cases[] = {
    {"letter a", keys::a, Key::KeyA},
    {"letter q", keys::q, Key::KeyQ},
    {"letter z", keys::z, Key::KeyZ},
    {"digit 1", keys::digit_1, Key::Digit1},
    {"digit 0", keys::digit_0, Key::Digit0},
    {"left Shift", keys::shift_left, Key::ShiftLeft},
    {"right Shift", keys::shift_right, Key::ShiftRight},
    {"left Control", keys::control_left, Key::ControlLeft},
    {"right Control", keys::control_right, Key::ControlRight},
    {"left Alt", keys::alt_left, Key::AltLeft},
    {"right Alt", keys::alt_right, Key::AltRight},
    {"left Super", keys::meta_left, Key::MetaLeft},
    {"Menu", keys::context_menu, Key::ContextMenu},
    {"Escape", keys::escape, Key::Escape},
    {"Return", keys::enter, Key::Enter},
    {"keypad Enter reports Enter", keys::numpad_enter, Key::Enter},
    {"space", keys::space, Key::Space},
    {"BackSpace", keys::backspace, Key::Backspace},
    {"Tab", keys::tab, Key::Tab},
    {"grave", keys::backquote, Key::Backquote},
    {"minus", keys::minus, Key::Minus},
    {"equal", keys::equal, Key::Equal},
    {"bracketleft", keys::bracket_left, Key::BracketLeft},
    {"backslash", keys::backslash, Key::Backslash},
    {"semicolon", keys::semicolon, Key::Semicolon},
    {"apostrophe", keys::quote, Key::Quote},
    {"comma", keys::comma, Key::Comma},
    {"period", keys::period, Key::Period},
    {"slash", keys::slash, Key::Slash},
    {"less, the extra ISO key", keys::intl_backslash, Key::IntlBackslash},
    {"F1", keys::f1, Key::F1},
    {"F12", keys::f12, Key::F12},
    {"F13", keys::f13, Key::F13},
    {"Home", keys::home, Key::Home},
    {"End", keys::end, Key::End},
    {"Insert", keys::insert, Key::Insert},
    {"Delete", keys::delete_forward, Key::Delete},
    {"Page Down", keys::page_down, Key::PageDown},
    {"Up", keys::arrow_up, Key::ArrowUp},
    {"Left", keys::arrow_left, Key::ArrowLeft},
    {"Down", keys::arrow_down, Key::ArrowDown},
    {"Print", keys::print_screen, Key::PrintScreen},
    {"Pause", keys::pause, Key::Pause},
    {"keypad 7", keys::numpad_7, Key::Numpad7},
    {"keypad 7 with NumLock off", keys::numpad_7_unlocked, Key::Numpad7},
    {"keypad 5 with NumLock off", keys::numpad_5_unlocked, Key::Numpad5},
    {"keypad 0 with NumLock off", keys::numpad_0_unlocked, Key::Numpad0},
    {"keypad decimal with NumLock off", keys::numpad_decimal_unlocked, Key::NumpadDecimal},
    {"keypad multiply", keys::numpad_multiply, Key::NumpadMultiply},
    {"keypad subtract", keys::numpad_subtract, Key::NumpadSubtract},
    {"keypad divide", keys::numpad_divide, Key::NumpadDivide},
};

TEST_F(hooks, keys_arrive_as_press_and_release_with_their_identity) {
    auto handle = start_hooks(events.callback());
    ASSERT_TRUE(handle.has_value()) << handle.error();

    for (const auto& c : key_cases) {
        SCOPED_TRACE(c.label);
        inject.tap(c.key);
        const auto got = events.take(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, HookEventKind::KeyPress);
        EXPECT_EQ(got[0].key, c.expected);
        EXPECT_EQ(got[1].kind, HookEventKind::KeyRelease);
        EXPECT_EQ(got[1].key, c.expected);
    }
}

TEST_F(hooks, a_key_outside_the_table_carries_the_platforms_own_code) {
    auto handle = start_hooks(events.callback());
    ASSERT_TRUE(handle.has_value()) << handle.error();

    inject.tap(keys::audio_mute);
    const auto got = events.take(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].key, KeyId{OtherKey{inject.code_of(keys::audio_mute)}});
    EXPECT_EQ(got[1].key, KeyId{OtherKey{inject.code_of(keys::audio_mute)}});
}

TEST_F(hooks, a_typed_word_arrives_stroke_by_stroke_in_order) {
    struct stroke {
        physical_key key;
        Key id;
        bool down;
    };
    // "Hi Tovi", each capital with a different Shift.
    const stroke word[] = {
        {keys::shift_left, Key::ShiftLeft, true},
        {keys::h, Key::KeyH, true},
        {keys::h, Key::KeyH, false},
        {keys::shift_left, Key::ShiftLeft, false},
        {keys::i, Key::KeyI, true},
        {keys::i, Key::KeyI, false},
        {keys::space, Key::Space, true},
        {keys::space, Key::Space, false},
        {keys::shift_right, Key::ShiftRight, true},
        {keys::t, Key::KeyT, true},
        {keys::t, Key::KeyT, false},
        {keys::shift_right, Key::ShiftRight, false},
        {keys::o, Key::KeyO, true},
        {keys::o, Key::KeyO, false},
        {keys::v, Key::KeyV, true},
        {keys::v, Key::KeyV, false},
        {keys::i, Key::KeyI, true},
        {keys::i, Key::KeyI, false},
    };
    auto handle = start_hooks(events.callback());
    ASSERT_TRUE(handle.has_value()) << handle.error();

    for (const auto& s : word) {
        inject.key(s.key, s.down);
    }
    const auto got = events.take(std::size(word));
    ASSERT_EQ(got.size(), std::size(word));
    for (std::size_t n = 0; n < got.size(); ++n) {
        SCOPED_TRACE("stroke " + std::to_string(n));
        EXPECT_EQ(got[n].kind, word[n].down ? HookEventKind::KeyPress : HookEventKind::KeyRelease);
        EXPECT_EQ(got[n].key, KeyId{word[n].id});
        if (n > 0) {
            EXPECT_GE(got[n].time, got[n - 1].time);
        }
    }
}

TEST_F(hooks, left_middle_and_right_buttons_arrive_while_side_buttons_wheel_and_motion_report_nothing) {
    auto handle = start_hooks(events.callback());
    ASSERT_TRUE(handle.has_value()) << handle.error();

    inject.move_by(25, 7);
    inject.wheel(1, false);
    inject.wheel(-1, false);
    inject.wheel(1, true);
    inject.wheel(-1, true);
    for (const auto side : {pointer_button::back, pointer_button::forward}) {
        inject.button(side, true);
        inject.button(side, false);
    }
    inject.button(pointer_button::left, true);
    inject.button(pointer_button::right, true);
    inject.button(pointer_button::middle, true);
    inject.button(pointer_button::middle, false);
    inject.button(pointer_button::right, false);
    inject.button(pointer_button::left, false);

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
    EXPECT_TRUE(events.take(1, 200ms).empty()) << "something after the last release was reported";
}

TEST_F(hooks, capture_is_in_place_the_moment_start_returns_every_time) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto handle = start_hooks(events.callback());
        ASSERT_TRUE(handle.has_value()) << handle.error();
        inject.tap(keys::a);
        EXPECT_EQ(events.take(2).size(), 2u);
        handle->stop();
    }
}

TEST_F(hooks, a_callback_that_throws_loses_that_event_only) {
    auto record = events.callback();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto throwing = std::make_shared<const std::function<void(const HookEvent&)>>([record, calls](const HookEvent& e) {
        if (calls->fetch_add(1) == 0) {
            throw std::runtime_error("the consumer failed");
        }
        (*record)(e);
    });
    auto handle = start_hooks(throwing);
    ASSERT_TRUE(handle.has_value()) << handle.error();

    inject.tap(keys::a);
    inject.tap(keys::q);
    const auto got = events.take(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].kind, HookEventKind::KeyRelease);
    EXPECT_EQ(got[0].key, KeyId{Key::KeyA});
    EXPECT_EQ(got[1].key, KeyId{Key::KeyQ});
    EXPECT_EQ(got[2].key, KeyId{Key::KeyQ});
}

TEST_F(hooks, stop_returns_promptly_releases_the_callback_and_may_be_repeated) {
    auto callback = events.callback();
    auto handle = start_hooks(callback);
    ASSERT_TRUE(handle.has_value()) << handle.error();
    EXPECT_EQ(callback.use_count(), 2);

    const auto before = std::chrono::steady_clock::now();
    handle->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    EXPECT_EQ(callback.use_count(), 1);
    handle->stop();

    inject.tap(keys::a);
    EXPECT_TRUE(events.take(1, 200ms).empty());
}

TEST_F(hooks, stop_from_another_thread_ends_capture_and_the_owner_may_stop_again) {
    auto callback = events.callback();
    auto handle = start_hooks(callback);
    ASSERT_TRUE(handle.has_value()) << handle.error();

    std::thread stopper([&handle] { handle->stop(); });
    stopper.join();
    EXPECT_EQ(callback.use_count(), 1);
    inject.tap(keys::a);
    EXPECT_TRUE(events.take(1, 200ms).empty());
    handle->stop();
}

TEST_F(hooks, a_hook_thread_that_dies_before_installing_fails_the_start_at_once) {
    auto callback = events.callback();
    detail::start_options options;
    options.handshake_timeout = 10s;
    options.before_install = [] { throw std::runtime_error("no hook today"); };

    const auto before = std::chrono::steady_clock::now();
    auto result = detail::start_hooks(callback, std::move(options));
    const auto took = std::chrono::steady_clock::now() - before;

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), detail::handshake_timeout_text);
    EXPECT_LT(took, 5s) << "the starter waited out its deadline for a thread that had ended";
    EXPECT_EQ(callback.use_count(), 1) << "the dead hook thread still holds the callback";

    auto handle = start_hooks(callback);
    ASSERT_TRUE(handle.has_value()) << handle.error();
    inject.tap(keys::a);
    EXPECT_EQ(events.take(2).size(), 2u);
}

TEST_F(hooks, a_starter_that_gave_up_leaves_no_capture_behind) {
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
    inject.tap(keys::a);
    EXPECT_TRUE(events.take(1, 200ms).empty());
}

} // namespace
} // namespace hookwise::test
