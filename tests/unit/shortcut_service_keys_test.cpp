#include "base/shortcut.hpp"
#include "fake_input_source.hpp"
#include "linux/shortcut_service_keys.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tovi {
namespace {

using namespace std::chrono_literals;
using hookwise::Key;

Key key_named(std::string_view name) {
    for (std::size_t i = 0; i < hookwise::key_count; ++i) {
        if (hookwise::key_name(static_cast<Key>(i)) == name) {
            return static_cast<Key>(i);
        }
    }
    ADD_FAILURE() << "no key named " << name;
    return Key::Escape;
}

hookwise::HookEvent key_event(bool press, hookwise::KeyId key) {
    return {std::chrono::steady_clock::now(),
            press ? hookwise::HookEventKind::KeyPress : hookwise::HookEventKind::KeyRelease,
            {},
            key};
}

// "+ControlLeft +KeyP -KeyP": a key going down (+) or up (-), by its code name.
std::vector<hookwise::HookEvent> script(std::string_view text) {
    std::vector<hookwise::HookEvent> events;
    std::istringstream words{std::string(text)};
    for (std::string word; words >> word;) {
        events.push_back(key_event(word.front() == '+', key_named(std::string_view(word).substr(1))));
    }
    return events;
}

// A report as "pressed <text>" with the text the combination was registered under.
std::string describe(const shortcut_report& report, const std::vector<std::string>& registered) {
    std::string text = "?";
    for (const auto& candidate : registered) {
        if (parse_shortcut(candidate).value() == report.shortcut) {
            text = candidate;
        }
    }
    return (report.state == shortcut_state::pressed ? "pressed " : "released ") + text;
}

struct matcher_case {
    const char* label;
    std::vector<std::string> registered;
    std::string events;
    std::vector<std::string> expected;
};

void PrintTo(const matcher_case& c, std::ostream* out) {
    *out << c.label;
}

class matches : public ::testing::TestWithParam<matcher_case> {};

TEST_P(matches, reports_exactly_the_registered_combinations) {
    const auto& c = GetParam();
    shortcut_matcher matcher;
    for (const auto& text : c.registered) {
        ASSERT_TRUE(matcher.add(parse_shortcut(text).value())) << text;
    }
    std::vector<std::string> reports;
    for (const auto& event : script(c.events)) {
        if (const auto report = matcher.feed(event)) {
            reports.push_back(describe(*report, c.registered));
        }
    }
    EXPECT_EQ(reports, c.expected);
}

const std::string privacy = "CommandOrControl+Alt+P";

INSTANTIATE_TEST_SUITE_P(
    shortcut_matcher, matches,
    ::testing::Values(
        matcher_case{"left_modifiers",
                     {privacy},
                     "+ControlLeft +AltLeft +KeyP -KeyP -AltLeft -ControlLeft",
                     {"pressed " + privacy, "released " + privacy}},
        matcher_case{"right_modifiers",
                     {privacy},
                     "+AltRight +ControlRight +KeyP -KeyP -ControlRight -AltRight",
                     {"pressed " + privacy, "released " + privacy}},
        matcher_case{"one_of_each_side",
                     {privacy},
                     "+ControlRight +AltLeft +KeyP -KeyP -AltLeft -ControlRight",
                     {"pressed " + privacy, "released " + privacy}},
        matcher_case{"extra_shift_held", {privacy}, "+ControlLeft +AltLeft +ShiftLeft +KeyP -KeyP", {}},
        matcher_case{"extra_super_held", {privacy}, "+MetaLeft +ControlLeft +AltLeft +KeyP -KeyP", {}},
        matcher_case{"a_modifier_missing", {privacy}, "+ControlLeft +KeyP -KeyP -ControlLeft +AltLeft +KeyP -KeyP", {}},
        matcher_case{"key_alone", {privacy}, "+KeyP -KeyP", {}},
        matcher_case{"auto_repeat_is_one_press",
                     {privacy},
                     "+ControlLeft +AltLeft +KeyP +KeyP +KeyP -KeyP",
                     {"pressed " + privacy, "released " + privacy}},
        matcher_case{"modifiers_released_first",
                     {privacy},
                     "+ControlLeft +AltLeft +KeyP -AltLeft -ControlLeft -KeyP",
                     {"pressed " + privacy, "released " + privacy}},
        // Modifiers come in after the key went down: what follows is the key's auto-repeat.
        matcher_case{"key_held_before_the_modifiers", {privacy}, "+KeyP +ControlLeft +AltLeft +KeyP -KeyP", {}},
        // Both Control keys down, one let go: Control is still held.
        matcher_case{"other_control_still_held",
                     {privacy},
                     "+ControlLeft +ControlRight -ControlLeft +AltLeft +KeyP -KeyP",
                     {"pressed " + privacy, "released " + privacy}},
        matcher_case{"modifier_let_go_between_presses",
                     {privacy},
                     "+ControlLeft +AltLeft +KeyP -KeyP -AltLeft +KeyP -KeyP",
                     {"pressed " + privacy, "released " + privacy}},
        matcher_case{"unregistered_combination", {"Ctrl+Alt+K"}, "+ControlLeft +AltLeft +KeyP -KeyP", {}},
        matcher_case{"nothing_registered", {}, "+ControlLeft +AltLeft +KeyP -KeyP", {}},
        matcher_case{"two_registered",
                     {privacy, "Ctrl+Shift+F5"},
                     "+ControlLeft +ShiftLeft +F5 -F5 -ShiftLeft +AltLeft +KeyP -KeyP",
                     {"pressed Ctrl+Shift+F5", "released Ctrl+Shift+F5", "pressed " + privacy, "released " + privacy}},
        matcher_case{"same_key_two_modifier_sets",
                     {"Ctrl+P", privacy},
                     "+ControlLeft +KeyP -KeyP +AltLeft +KeyP -KeyP",
                     {"pressed Ctrl+P", "released Ctrl+P", "pressed " + privacy, "released " + privacy}},
        matcher_case{"no_modifiers", {"F9"}, "+F9 -F9 +ShiftLeft +F9 -F9", {"pressed F9", "released F9"}},
        matcher_case{"super_from_either_meta_key",
                     {"Super+Space"},
                     "+MetaRight +Space -Space",
                     {"pressed Super+Space", "released Super+Space"}}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST(shortcut_matcher, ignores_buttons_and_keys_it_cannot_name) {
    shortcut_matcher matcher;
    ASSERT_TRUE(matcher.add(parse_shortcut(privacy).value()));
    for (const auto& event : script("+ControlLeft +AltLeft")) {
        (void)matcher.feed(event);
    }
    EXPECT_FALSE(matcher.feed(key_event(true, hookwise::OtherKey{0x1234})));
    EXPECT_FALSE(matcher.feed(
        {std::chrono::steady_clock::now(), hookwise::HookEventKind::ButtonPress, hookwise::MouseButton::Left, Key{}}));
    EXPECT_TRUE(matcher.feed(key_event(true, Key::KeyP)));
}

TEST(shortcut_matcher, a_combination_added_twice_stays_until_removed_twice) {
    shortcut_matcher matcher;
    const auto combo = parse_shortcut("Alt+F7").value();
    ASSERT_TRUE(matcher.add(combo));
    ASSERT_TRUE(matcher.add(combo));
    ASSERT_TRUE(matcher.remove(combo));
    const auto press = [&] {
        std::vector<std::string> reports;
        for (const auto& event : script("+AltLeft +F7 -F7 -AltLeft")) {
            if (const auto report = matcher.feed(event)) {
                reports.push_back(describe(*report, {"Alt+F7"}));
            }
        }
        return reports;
    };
    EXPECT_EQ(press(), (std::vector<std::string>{"pressed Alt+F7", "released Alt+F7"}));
    ASSERT_TRUE(matcher.remove(combo));
    EXPECT_TRUE(press().empty());
    const auto again = matcher.remove(combo);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "combination not registered");
}

TEST(shortcut_matcher, refuses_a_key_the_event_stream_cannot_name) {
    shortcut_matcher matcher;
    // The parser knows the keypad's Enter; the hook layer reports it as a key outside its table.
    const auto refused = matcher.add(parse_shortcut("Ctrl+NumpadEnter").value());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "key not supported by the shortcut service");
}

// The service, with the test thread playing the hook thread.
class key_stream_service : public ::testing::Test {
protected:
    struct call {
        shortcut_report report;
        std::thread::id thread;
    };

    // Before the service, which goes first and may still call into them until it has.
    const Shortcut combo = parse_shortcut(privacy).value();
    testing::fake_input_source source;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<call> calls;
    bool held = false; // a handler call waits while this is set

    std::unique_ptr<shortcut_service> service = make_key_stream_shortcut_service(
        [this](hookwise::HookCallback callback) { return source.start_hooks(std::move(callback)); });

    void start() {
        ASSERT_TRUE(service->start([this](const Shortcut& shortcut, shortcut_state state) {
            std::unique_lock lock(mutex);
            calls.push_back({{shortcut, state}, std::this_thread::get_id()});
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
        }));
        ASSERT_TRUE(service->register_shortcut(combo));
    }

    void type_combo() {
        source.press(Key::ControlLeft);
        source.press(Key::AltLeft);
        source.press(Key::KeyP);
        source.release(Key::KeyP);
        source.release(Key::AltLeft);
        source.release(Key::ControlLeft);
    }

    std::vector<call> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return calls.size() >= count; });
        return calls;
    }

    void hold_handler(bool value) {
        const std::scoped_lock lock(mutex);
        held = value;
        changed.notify_all();
    }
};

TEST_F(key_stream_service, reports_on_a_thread_of_its_own_without_holding_up_the_hook) {
    start();
    hold_handler(true);
    // Returns although the handler is stuck in the first report.
    type_combo();
    ASSERT_EQ(wait_for(1).size(), 1U);
    hold_handler(false);
    const auto reported = wait_for(2);
    ASSERT_EQ(reported.size(), 2U);
    EXPECT_EQ(reported[0].report, (shortcut_report{combo, shortcut_state::pressed}));
    EXPECT_EQ(reported[1].report, (shortcut_report{combo, shortcut_state::released}));
    EXPECT_NE(reported[0].thread, std::this_thread::get_id());
    EXPECT_EQ(reported[0].thread, reported[1].thread);
}

TEST_F(key_stream_service, no_handler_runs_once_stop_returns) {
    start();
    hold_handler(true);
    type_combo(); // the press is in the handler, the release waits behind it
    ASSERT_EQ(wait_for(1).size(), 1U);
    auto stopped = std::async(std::launch::async, [this] { service->stop(); });
    // Let go of the handler only once the stop is under way: it must wait for the handler, then
    // drop the release queued behind it.
    while (source.capturing()) {
        std::this_thread::sleep_for(1ms);
    }
    hold_handler(false);
    stopped.get();
    type_combo();
    std::this_thread::sleep_for(100ms);
    {
        const std::scoped_lock lock(mutex);
        EXPECT_EQ(calls.size(), 1U);
    }
    EXPECT_EQ(source.hook_stops, 1);
    EXPECT_FALSE(source.capturing());

    service->stop();
    EXPECT_EQ(source.hook_stops, 1);
    const auto refused = service->register_shortcut(combo);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "shortcut service stopped");
    EXPECT_FALSE(service->start([](const Shortcut&, shortcut_state) {}));
}

TEST_F(key_stream_service, a_stop_from_within_the_handler_ends_the_reports) {
    ASSERT_TRUE(service->start([this](const Shortcut& shortcut, shortcut_state state) {
        service->stop();
        const std::scoped_lock lock(mutex);
        calls.push_back({{shortcut, state}, std::this_thread::get_id()});
        changed.notify_all();
    }));
    ASSERT_TRUE(service->register_shortcut(combo));
    type_combo();
    ASSERT_EQ(wait_for(1).size(), 1U);
    type_combo();
    std::this_thread::sleep_for(100ms);
    const std::scoped_lock lock(mutex);
    EXPECT_EQ(calls.size(), 1U);
}

TEST_F(key_stream_service, a_refused_capture_leaves_it_unstarted) {
    EXPECT_FALSE(service->register_shortcut(combo));
    source.hooks_fail = true;
    EXPECT_FALSE(service->start([](const Shortcut&, shortcut_state) {}));
    EXPECT_FALSE(service->register_shortcut(combo));

    // A capture refused once may be had later.
    source.hooks_fail = false;
    start();
    type_combo();
    EXPECT_EQ(wait_for(2).size(), 2U);
    EXPECT_EQ(source.hook_starts, 2);
}

TEST_F(key_stream_service, nothing_claims_a_combination) {
    start();
    // Registered twice, as the settings do while switching from one combination to another.
    EXPECT_TRUE(service->register_shortcut(combo));
    EXPECT_TRUE(service->unregister_shortcut(combo));
    type_combo();
    EXPECT_EQ(wait_for(2).size(), 2U);
}

} // namespace
} // namespace tovi
