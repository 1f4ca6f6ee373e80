#include "input/input_state.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {
namespace {

using hookwise::HookEvent;
using hookwise::HookEventKind;
using hookwise::Key;
using hookwise::MouseButton;

// A case's label as a test name: letters and digits kept, anything else an underscore.
std::string case_name(std::string_view label) {
    std::string name;
    for (const char c : label) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

// A focus whose answer is fixed, counting how often it was asked.
struct fixed_focus final : focus_status {
    explicit fixed_focus(bool settled) : answer(settled) {}
    bool answer;
    mutable int asked = 0;
    [[nodiscard]] bool settled() const noexcept override {
        ++asked;
        return answer;
    }
};

HookEvent press(hookwise::KeyId key) {
    return HookEvent{{}, HookEventKind::KeyPress, MouseButton::Left, key};
}
HookEvent release(hookwise::KeyId key) {
    return HookEvent{{}, HookEventKind::KeyRelease, MouseButton::Left, key};
}
HookEvent button_down(MouseButton button) {
    return HookEvent{{}, HookEventKind::ButtonPress, button, Key{}};
}
HookEvent button_up(MouseButton button) {
    return HookEvent{{}, HookEventKind::ButtonRelease, button, Key{}};
}

// The preferences a state starts from in a case.
enum class shown : std::uint8_t { everything, no_consent, no_keyboard, no_mouse, privacy, privacy_latched };

// A clean state, as after a delivery, showing what `what` allows.
InputState state_showing(shown what) {
    InputState state;
    state.dirty = false;
    state.preferences.highlight_consent = what != shown::no_consent;
    state.preferences.show_keyboard = what != shown::no_keyboard;
    state.preferences.show_mouse = what != shown::no_mouse;
    state.preferences.privacy_mode = what == shown::privacy;
    state.privacy_latched = what == shown::privacy_latched;
    return state;
}

json snapshot(std::vector<std::string> keys, std::vector<std::string> buttons, bool secure = false) {
    return json{{"keys", std::move(keys)}, {"buttons", std::move(buttons)}, {"secure", secure}};
}

// The pet's events of a delivery, in the order they go out: states as JSON, taps by paw.
std::vector<json> events_of(const input_delivery& delivery) {
    std::vector<json> out;
    if (delivery.lit) {
        out.push_back(to_json(*delivery.lit));
    }
    if (delivery.current) {
        out.push_back(to_json(*delivery.current));
    }
    for (const Hand hand : delivery.taps) {
        out.emplace_back(hand_name(hand));
    }
    return out;
}

// --- what a snapshot shows -------------------------------------------------

struct display_case {
    const char* label;
    shown preferences;
    bool secure;
    std::optional<json> snapshot; // nothing: no snapshot at all
    bool focus_checked;
};

void PrintTo(const display_case& c, std::ostream* out) {
    *out << c.label;
}

class input_state_display : public ::testing::TestWithParam<display_case> {};

// Held: KeyA, ShiftLeft, AltLeft and all three buttons, pressed out of their order.
TEST_P(input_state_display, shows_only_what_the_preferences_and_the_focus_allow) {
    const auto& c = GetParam();
    InputState state = state_showing(c.preferences);
    state.secure = c.secure;
    state.keys = {"ShiftLeft", "KeyA", "AltLeft"};
    state.buttons = {MouseButton::Middle, MouseButton::Right, MouseButton::Left};

    const auto built = build_snapshot(state);
    ASSERT_EQ(built.has_value(), c.snapshot.has_value());
    if (built) {
        EXPECT_EQ(to_json(*built), *c.snapshot);
    }
    EXPECT_EQ(focus_check_wanted(state), c.focus_checked);
}

INSTANTIATE_TEST_SUITE_P(
    cases, input_state_display,
    ::testing::Values(
        display_case{"everything shown, keys byte-wise, buttons left right middle", shown::everything, false,
                     snapshot({"AltLeft", "KeyA", "ShiftLeft"}, {"left", "right", "middle"}), true},
        display_case{"no consent: no key names, no focus check", shown::no_consent, false,
                     snapshot({}, {"left", "right", "middle"}), false},
        display_case{"keyboard hidden: no key names, no focus check", shown::no_keyboard, false,
                     snapshot({}, {"left", "right", "middle"}), false},
        display_case{"mouse hidden: no buttons", shown::no_mouse, false, snapshot({"AltLeft", "KeyA", "ShiftLeft"}, {}),
                     true},
        display_case{"password field: neither, and says so; the focus is still watched", shown::everything, true,
                     snapshot({}, {}, true), true},
        display_case{"privacy mode: no snapshot, no focus check", shown::privacy, false, std::nullopt, false},
        display_case{"privacy asked for ahead of the record counts", shown::privacy_latched, false, std::nullopt,
                     false},
        display_case{"privacy mode in a password field: no snapshot", shown::privacy, true, std::nullopt, false}),
    [](const auto& test) { return case_name(test.param.label); });

// --- one hook event at a time ----------------------------------------------

struct event_case {
    const char* label;
    shown preferences;
    bool secure;
    bool settled;
    std::vector<HookEvent> events;
    std::vector<Hand> taps_at_once;
    std::vector<Hand> taps_held;
    std::set<std::string, std::less<>> keys;
    std::set<std::string, std::less<>> released_unsent;
    std::set<MouseButton> buttons;
    bool dirty;
};

void PrintTo(const event_case& c, std::ostream* out) {
    *out << c.label;
}

class input_state_events : public ::testing::TestWithParam<event_case> {};

TEST_P(input_state_events, change_the_state_and_tap_once_per_press) {
    const auto& c = GetParam();
    InputState state = state_showing(c.preferences);
    state.secure = c.secure;
    const fixed_focus focus(c.settled);
    std::vector<Hand> taps;
    for (const auto& event : c.events) {
        if (const auto tap = take_hook_event(state, event, focus)) {
            taps.push_back(*tap);
        }
    }
    EXPECT_EQ(taps, c.taps_at_once);
    EXPECT_EQ(state.held_taps, c.taps_held);
    EXPECT_EQ(state.keys, c.keys);
    EXPECT_EQ(state.released_unsent, c.released_unsent);
    EXPECT_EQ(state.buttons, c.buttons);
    EXPECT_EQ(state.dirty, c.dirty);
}

constexpr Hand L = Hand::Left;
constexpr Hand R = Hand::Right;

INSTANTIATE_TEST_SUITE_P(cases, input_state_events,
                         ::testing::Values(event_case{"settled focus: a press taps at once and holds its name",
                                                      shown::everything,
                                                      false,
                                                      true,
                                                      {press(Key::KeyA)},
                                                      {L},
                                                      {},
                                                      {"KeyA"},
                                                      {},
                                                      {},
                                                      true},
                                           event_case{"settled focus: press and release",
                                                      shown::everything,
                                                      false,
                                                      true,
                                                      {press(Key::KeyA), release(Key::KeyA)},
                                                      {L},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      true},
                                           event_case{"every repeat taps, the name is held once",
                                                      shown::everything,
                                                      false,
                                                      true,
                                                      {press(Key::KeyJ), press(Key::KeyJ), press(Key::KeyJ)},
                                                      {R, R, R},
                                                      {},
                                                      {"KeyJ"},
                                                      {},
                                                      {},
                                                      true},
                                           event_case{"unsettled focus: the tap waits for the name",
                                                      shown::everything,
                                                      false,
                                                      false,
                                                      {press(Key::KeyA), press(Key::KeyJ)},
                                                      {},
                                                      {L, R},
                                                      {"KeyA", "KeyJ"},
                                                      {},
                                                      {},
                                                      true},
                                           event_case{"unsettled focus: a key let go meanwhile is kept to light",
                                                      shown::everything,
                                                      false,
                                                      false,
                                                      {press(Key::KeyA), release(Key::KeyA), press(Key::KeyS)},
                                                      {},
                                                      {L, L},
                                                      {"KeyS"},
                                                      {"KeyA"},
                                                      {},
                                                      true},
                                           event_case{"unsettled focus: a release of a key not held keeps nothing",
                                                      shown::everything,
                                                      false,
                                                      false,
                                                      {release(Key::KeyA)},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      false},
                                           event_case{"unsettled focus: a key without a name taps at once",
                                                      shown::everything,
                                                      false,
                                                      false,
                                                      {press(Key::Home), release(Key::Home)},
                                                      {R},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      false},
                                           event_case{"unsettled focus without consent: names never wait",
                                                      shown::no_consent,
                                                      false,
                                                      false,
                                                      {press(Key::KeyA), release(Key::KeyA)},
                                                      {L},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      false},
                                           event_case{"unsettled focus in privacy mode: names never wait",
                                                      shown::privacy,
                                                      false,
                                                      false,
                                                      {press(Key::KeyA)},
                                                      {L},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      false},
                                           event_case{"unsettled focus in a password field: names never wait",
                                                      shown::everything,
                                                      true,
                                                      false,
                                                      {press(Key::KeyA)},
                                                      {L},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      false},
                                           event_case{"buttons held while the mouse is shown",
                                                      shown::everything,
                                                      false,
                                                      false,
                                                      {button_down(MouseButton::Right), button_down(MouseButton::Left),
                                                       button_up(MouseButton::Right)},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      {MouseButton::Left},
                                                      true},
                                           event_case{"a hidden mouse holds no button",
                                                      shown::no_mouse,
                                                      false,
                                                      true,
                                                      {button_down(MouseButton::Left)},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      false},
                                           event_case{"a release of a button not held changes nothing",
                                                      shown::everything,
                                                      false,
                                                      true,
                                                      {button_up(MouseButton::Middle)},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      {},
                                                      false}),
                         [](const auto& test) { return case_name(test.param.label); });

TEST(input_state, a_held_key_repeating_changes_nothing_the_pet_sees) {
    InputState state = state_showing(shown::everything);
    state.keys = {"KeyA"};
    const fixed_focus focus(true);
    EXPECT_EQ(take_hook_event(state, press(Key::KeyA), focus), L);
    EXPECT_FALSE(state.dirty);
}

TEST(input_state, taps_held_beyond_the_limit_go_out_at_once) {
    InputState state = state_showing(shown::everything);
    const fixed_focus focus(false);
    std::size_t at_once = 0;
    for (std::size_t i = 0; i < max_held_taps + 3; ++i) {
        if (take_hook_event(state, press(Key::KeyA), focus)) {
            ++at_once;
        }
    }
    EXPECT_EQ(state.held_taps.size(), max_held_taps);
    EXPECT_EQ(at_once, 3u);
}

// Asking may cost the hook thread a system call: only a shown key name's fate may ask.
TEST(input_state, the_focus_is_asked_only_where_a_key_name_depends_on_it) {
    const struct {
        const char* label;
        shown preferences;
        HookEvent event;
        bool asks;
    } cases[] = {
        {"button press", shown::everything, button_down(MouseButton::Left), false},
        {"button release", shown::everything, button_up(MouseButton::Left), false},
        {"key without a name", shown::everything, press(Key::Home), false},
        {"key press without consent", shown::no_consent, press(Key::KeyA), false},
        {"key press in privacy mode", shown::privacy, press(Key::KeyA), false},
        {"key press shown", shown::everything, press(Key::KeyA), true},
        {"key release shown", shown::everything, release(Key::KeyA), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InputState state = state_showing(c.preferences);
        state.keys = {"KeyA"};
        const fixed_focus focus(false);
        (void)take_hook_event(state, c.event, focus);
        EXPECT_EQ(focus.asked > 0, c.asks);
    }
}

// --- when names wait for the focus check -------------------------------------

TEST(input_state, names_are_held_back_only_while_shown_unsettled_and_awaited) {
    const struct {
        const char* label;
        shown preferences;
        bool secure;
        bool settled;
        std::set<std::string, std::less<>> keys;
        std::set<std::string, std::less<>> released_unsent;
        std::vector<Hand> held_taps;
        bool held_back;
    } cases[] = {
        {"settled focus", shown::everything, false, true, {"KeyA"}, {}, {L}, false},
        {"unsettled, nothing pressed", shown::everything, false, false, {}, {}, {}, false},
        {"unsettled, a key held", shown::everything, false, false, {"KeyA"}, {}, {}, true},
        {"unsettled, a key let go unsent", shown::everything, false, false, {}, {"KeyA"}, {}, true},
        {"unsettled, a tap held", shown::everything, false, false, {}, {}, {L}, true},
        {"unsettled, names not shown", shown::no_keyboard, false, false, {"KeyA"}, {}, {L}, false},
        {"unsettled, privacy asked for", shown::privacy_latched, false, false, {"KeyA"}, {}, {L}, false},
        {"unsettled, already a password field", shown::everything, true, false, {"KeyA"}, {}, {L}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InputState state = state_showing(c.preferences);
        state.secure = c.secure;
        state.keys = c.keys;
        state.released_unsent = c.released_unsent;
        state.held_taps = c.held_taps;
        EXPECT_EQ(names_held_back(state, fixed_focus(c.settled)), c.held_back);
    }
}

// --- what goes out -----------------------------------------------------------

struct delivery_case {
    const char* label;
    shown preferences;
    bool secure;
    std::set<std::string, std::less<>> keys;
    std::set<std::string, std::less<>> released_unsent;
    std::vector<Hand> held_taps;
    std::vector<json> events;
};

void PrintTo(const delivery_case& c, std::ostream* out) {
    *out << c.label;
}

class input_state_delivery : public ::testing::TestWithParam<delivery_case> {};

TEST_P(input_state_delivery, sends_names_before_their_taps_and_leaves_the_state_clean) {
    const auto& c = GetParam();
    InputState state = state_showing(c.preferences);
    state.dirty = true;
    state.secure = c.secure;
    state.keys = c.keys;
    state.released_unsent = c.released_unsent;
    state.held_taps = c.held_taps;
    ASSERT_TRUE(delivery_owed(state));

    EXPECT_EQ(events_of(take_delivery(state)), c.events);
    EXPECT_FALSE(delivery_owed(state));
    EXPECT_TRUE(state.released_unsent.empty());
    EXPECT_TRUE(state.held_taps.empty());
    EXPECT_EQ(state.keys, c.keys) << "held keys stay held";
}

INSTANTIATE_TEST_SUITE_P(
    cases, input_state_delivery,
    ::testing::Values(
        delivery_case{"the state alone", shown::everything, false, {"KeyA"}, {}, {}, {snapshot({"KeyA"}, {})}},
        delivery_case{"held taps after the state",
                      shown::everything,
                      false,
                      {"KeyA", "KeyJ"},
                      {},
                      {L, R},
                      {snapshot({"KeyA", "KeyJ"}, {}), "Left", "Right"}},
        delivery_case{"keys let go meanwhile light first, together with those held",
                      shown::everything,
                      false,
                      {"KeyS"},
                      {"KeyA", "KeyZ"},
                      {L, L, L},
                      {snapshot({"KeyA", "KeyS", "KeyZ"}, {}), snapshot({"KeyS"}, {}), "Left", "Left", "Left"}},
        delivery_case{"only keys let go: lit, then none held",
                      shown::everything,
                      false,
                      {},
                      {"KeyA"},
                      {L},
                      {snapshot({"KeyA"}, {}), snapshot({}, {}), "Left"}},
        delivery_case{"a password field lights no key let go",
                      shown::everything,
                      true,
                      {},
                      {"KeyA"},
                      {L},
                      {snapshot({}, {}, true), "Left"}},
        delivery_case{"names not shown light no key let go",
                      shown::no_keyboard,
                      false,
                      {},
                      {"KeyA"},
                      {L},
                      {snapshot({}, {}), "Left"}},
        delivery_case{
            "privacy mode: the taps alone", shown::privacy, false, {"KeyA"}, {"KeyB"}, {L, L}, {"Left", "Left"}},
        delivery_case{
            "privacy asked for: nothing but the taps", shown::privacy_latched, false, {}, {}, {R}, {"Right"}}),
    [](const auto& test) { return case_name(test.param.label); });

TEST(input_state, nothing_is_owed_to_a_clean_state_without_held_taps) {
    InputState state = state_showing(shown::everything);
    state.keys = {"KeyA"};
    EXPECT_FALSE(delivery_owed(state));
    state.held_taps = {L};
    EXPECT_TRUE(delivery_owed(state));
}

// --- the focus check's answer ------------------------------------------------

TEST(input_state, a_change_of_secrecy_forgets_what_is_held_and_keeps_the_taps) {
    const struct {
        const char* label;
        bool secure_before;
        secure_answer answer;
        bool secure_after;
        bool forgets;
    } cases[] = {
        {"into a password field", false, secure_answer::yes, true, true},
        {"out of a password field", true, secure_answer::no, false, true},
        {"out of it, the desktop cannot tell", true, secure_answer::unknown, false, true},
        {"still a plain field", false, secure_answer::no, false, false},
        {"the desktop cannot tell: not secret", false, secure_answer::unknown, false, false},
        {"still a password field", true, secure_answer::yes, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InputState state = state_showing(shown::everything);
        state.secure = c.secure_before;
        state.keys = {"KeyA"};
        state.released_unsent = {"KeyB"};
        state.buttons = {MouseButton::Left};
        state.held_taps = {L, L};
        take_secure_answer(state, c.answer);
        EXPECT_EQ(state.secure, c.secure_after);
        EXPECT_EQ(state.dirty, c.forgets);
        EXPECT_EQ(state.keys.empty(), c.forgets);
        EXPECT_EQ(state.released_unsent.empty(), c.forgets);
        EXPECT_EQ(state.buttons.empty(), c.forgets);
        EXPECT_EQ(state.held_taps, (std::vector{L, L}));
    }
}

// The focus moved while keys were typed; once the check answers, each press still makes one
// tap, after its name; in a password field the names never come and the taps alone go out.
TEST(input_state, a_check_that_answers_late_sends_each_name_before_its_one_tap) {
    const struct {
        const char* label;
        secure_answer answer;
        std::vector<json> events;
    } cases[] = {
        {"plain field", secure_answer::no, {snapshot({"KeyA", "KeyS"}, {}), snapshot({"KeyS"}, {}), "Left", "Left"}},
        {"password field", secure_answer::yes, {snapshot({}, {}, true), "Left", "Left"}},
        {"the desktop cannot tell",
         secure_answer::unknown,
         {snapshot({"KeyA", "KeyS"}, {}), snapshot({"KeyS"}, {}), "Left", "Left"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InputState state = state_showing(shown::everything);
        const fixed_focus unsettled(false);
        for (const auto& event : {press(Key::KeyA), release(Key::KeyA), press(Key::KeyS)}) {
            EXPECT_FALSE(take_hook_event(state, event, unsettled).has_value()) << "no tap before its name";
        }
        ASSERT_TRUE(names_held_back(state, unsettled));

        take_secure_answer(state, c.answer);
        const fixed_focus settled(true);
        ASSERT_FALSE(names_held_back(state, settled));
        ASSERT_TRUE(delivery_owed(state));
        EXPECT_EQ(events_of(take_delivery(state)), c.events);
    }
}

TEST(input_state, forgetting_what_is_held_owes_the_pet_an_empty_state) {
    InputState state = state_showing(shown::everything);
    state.keys = {"KeyA"};
    state.released_unsent = {"KeyB"};
    state.buttons = {MouseButton::Right};
    state.held_taps = {R};
    forget_held(state);
    EXPECT_EQ(events_of(take_delivery(state)), (std::vector<json>{snapshot({}, {}), "Right"}));
}

} // namespace
} // namespace tovi
