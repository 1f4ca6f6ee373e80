#include "fake_host.hpp"
#include "fake_input_source.hpp"
#include "fake_platform.hpp"
#include "input/input_commands.hpp"
#include "input/input_controller.hpp"
#include "settings/settings_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <ostream>
#include <thread>

namespace tovi {
namespace {

using namespace std::chrono_literals;
using hookwise::Key;
using hookwise::MouseButton;
using hookwise::OtherKey;

window_properties pet_window() {
    window_properties properties;
    properties.label = "pet";
    return properties;
}

Preferences display_everything() {
    Preferences p;
    p.highlight_consent = true;
    return p;
}

json snapshot(std::vector<std::string> keys, std::vector<std::string> buttons, bool secure = false) {
    return json{{"keys", std::move(keys)}, {"buttons", std::move(buttons)}, {"secure", secure}};
}

class input_controller : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ui.create_window(pet_window()).has_value()); }

    void TearDown() override { (void)controller.stop_input(ui); }

    // Starts capture and lets the first props cycle send the snapshot a fresh state owes,
    // so each test sees only what its own input causes. Three cycles, since one may be
    // the last of an earlier capture's props thread.
    void start(const Preferences& preferences = display_everything()) {
        ASSERT_TRUE(controller.replace_preferences(preferences));
        const auto status = controller.start_input(ui);
        ASSERT_TRUE(status.has_value()) << status.error();
        ASSERT_EQ(*status, InputStatus::Listening);
        source->wait_for_props_cycles(3);
        ui.clear_events();
    }

    // Waits (at most a second) until the pet received `count` events of this name.
    void wait_for_events(std::string_view name, std::ptrdiff_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (std::ranges::count(names(ui.events_to("pet")), name) < count &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    }

    // The pet's events after the threads had time to send anything more.
    std::vector<testing::fake_event> settled_pet_events() {
        source->wait_for_props_cycles(3);
        std::this_thread::sleep_for(20ms);
        return ui.events_to("pet");
    }

    static std::vector<std::string> names(const std::vector<testing::fake_event>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) {
            out.push_back(e.name);
        }
        return out;
    }

    static std::vector<json> snapshots(const std::vector<testing::fake_event>& events) {
        std::vector<json> out;
        for (const auto& e : events) {
            if (e.name == "props:state") {
                out.push_back(e.payload);
            }
        }
        return out;
    }

    testing::fake_platform ui;
    std::shared_ptr<testing::fake_input_source> source = std::make_shared<testing::fake_input_source>();
    InputController controller{Preferences{}, source, input_timing{5ms, 2ms}};
};

TEST_F(input_controller, a_key_press_and_release_sends_a_left_tap_and_two_exact_snapshots) {
    start();
    source->press(Key::KeyA);
    source->release(Key::KeyA);
    wait_for_events("tap:left", 1);

    const auto events = settled_pet_events();
    EXPECT_EQ(snapshots(events), (std::vector{snapshot({"KeyA"}, {}), snapshot({}, {})}));
    const std::vector<testing::fake_event> taps{{"pet", "tap:left", "Left"}};
    std::vector<testing::fake_event> tap_events;
    std::ranges::copy_if(events, std::back_inserter(tap_events),
                         [](const auto& e) { return e.name.starts_with("tap:"); });
    EXPECT_EQ(tap_events, taps);
}

TEST_F(input_controller, a_held_key_taps_on_every_repeat_but_sends_one_snapshot) {
    start();
    for (int i = 0; i < 4; ++i) {
        source->press(Key::KeyJ);
    }
    source->release(Key::KeyJ);
    wait_for_events("tap:right", 4);

    const auto events = settled_pet_events();
    EXPECT_EQ(snapshots(events), (std::vector{snapshot({"KeyJ"}, {}), snapshot({}, {})}));
    EXPECT_EQ(std::ranges::count(names(events), "tap:right"), 4);
}

TEST_F(input_controller, keys_without_a_code_name_tap_right_and_change_no_snapshot) {
    start();
    for (const hookwise::KeyId key : {hookwise::KeyId{Key::Home}, hookwise::KeyId{Key::Numpad5},
                                      hookwise::KeyId{Key::F13}, hookwise::KeyId{OtherKey{0xFF}}}) {
        source->press(key);
        source->release(key);
    }
    wait_for_events("tap:right", 4);
    const auto events = settled_pet_events();
    EXPECT_EQ(names(events), (std::vector<std::string>(4, "tap:right")));
    EXPECT_EQ(events.front().payload, "Right");
}

TEST_F(input_controller, without_consent_keys_only_tap_and_snapshots_carry_no_keys) {
    start(Preferences{});
    source->press(Key::KeyA);
    source->press(Key::ShiftLeft);
    source->button_down(MouseButton::Left);
    source->release(Key::KeyA);
    wait_for_events("tap:left", 2);

    const auto events = settled_pet_events();
    EXPECT_EQ(snapshots(events), (std::vector{snapshot({}, {"left"})}));
    EXPECT_EQ(std::ranges::count(names(events), "tap:left"), 2);
}

TEST_F(input_controller, privacy_mode_sends_no_snapshot_but_taps_and_mouse_motion_go_on) {
    Preferences privacy = display_everything();
    privacy.privacy_mode = true;
    source->script_cursor({{10, 10}, {40, 10}});
    ASSERT_TRUE(controller.replace_preferences(privacy));
    ASSERT_TRUE(controller.start_input(ui).has_value());

    source->press(Key::KeyA);
    source->button_down(MouseButton::Right);
    source->wait_for_samples(3);
    wait_for_events("tap:left", 1);
    wait_for_events("mouse:moving", 1);

    const auto events = settled_pet_events();
    EXPECT_EQ(source->checks(), 0);
    EXPECT_EQ(std::ranges::count(names(events), "props:state"), 0);
    EXPECT_EQ(std::ranges::count(names(events), "tap:left"), 1);
    EXPECT_EQ(std::ranges::count(names(events), "mouse:moving"), 1);
}

TEST_F(input_controller, a_focused_password_field_hides_keys_and_buttons_until_focus_leaves) {
    start();
    source->press(Key::KeyA);
    source->focused = secure_answer::yes;
    source->wait_for_checks(2);
    source->press(Key::KeyB);
    source->button_down(MouseButton::Left);
    source->release(Key::KeyA);
    source->release(Key::KeyB);
    source->button_up(MouseButton::Left);
    source->focused = secure_answer::no;
    source->wait_for_checks(2);

    EXPECT_EQ(snapshots(settled_pet_events()),
              (std::vector{snapshot({"KeyA"}, {}), snapshot({}, {}, true), snapshot({}, {}, false)}));
}

TEST_F(input_controller, a_key_name_waits_for_focus_news_already_queued) {
    // A long check period: the props thread checks only when the hook thread wakes it.
    InputController slow{Preferences{}, source, input_timing{5ms, 10s}};
    ASSERT_TRUE(slow.replace_preferences(display_everything()));
    ASSERT_EQ(slow.start_input(ui), InputStatus::Listening);
    // The first look at the focus comes at once and sends the state the new preferences owe;
    // a press racing it would land before or after it.
    wait_for_events("props:state", 1);
    ui.clear_events();

    source->press(Key::KeyA);
    wait_for_events("props:state", 1);
    // The focus moves into a password field; the news is queued, not yet read.
    source->queue_focus(secure_answer::yes);
    source->press(Key::KeyB);
    wait_for_events("props:state", 2);
    std::this_thread::sleep_for(20ms);

    EXPECT_EQ(snapshots(ui.events_to("pet")), (std::vector{snapshot({"KeyA"}, {}), snapshot({}, {}, true)}));
    ASSERT_TRUE(slow.stop_input(ui).has_value());
}

// The focus moved and its check takes longer than the page waits for a name (45 ms): each press
// still makes one tap. Its tap goes out after its name, so the page answers it with the keyed
// tap alone, and a key let go during the check still lights; in a password field the names
// never come and the taps alone go out, after the check.
TEST_F(input_controller, a_slow_focus_check_sends_each_name_before_its_one_tap) {
    struct check_case {
        const char* label;
        secure_answer field;
        std::vector<json> snapshots;
    };
    const check_case cases[] = {
        {"plain field", secure_answer::no, {snapshot({"KeyA", "KeyS"}, {}), snapshot({"KeyS"}, {})}},
        {"password field", secure_answer::yes, {snapshot({}, {}, true)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A long check period: the props thread checks only when the hook thread wakes it.
        InputController slow{Preferences{}, source, input_timing{5ms, 10s}};
        ASSERT_TRUE(slow.replace_preferences(display_everything()));
        source->focused = secure_answer::no;
        ASSERT_EQ(slow.start_input(ui), InputStatus::Listening);
        wait_for_events("props:state", 1);
        ui.clear_events();

        source->check_time = 150ms;
        source->queue_focus(c.field);
        source->press(Key::KeyA);
        source->release(Key::KeyA);
        source->press(Key::KeyS);
        wait_for_events("tap:left", 2);
        std::this_thread::sleep_for(20ms);

        auto events = ui.events_to("pet");
        // A state the start still owed may come late on a slow machine; it names no key.
        while (!events.empty() && events.front().name == "props:state" && events.front().payload == snapshot({}, {})) {
            events.erase(events.begin());
        }
        EXPECT_EQ(snapshots(events), c.snapshots);
        std::vector<std::string> order(c.snapshots.size(), "props:state");
        order.insert(order.end(), {"tap:left", "tap:left"});
        EXPECT_EQ(names(events), order);
        source->check_time = 0ms;
        ASSERT_TRUE(slow.stop_input(ui).has_value());
        ui.clear_events();
    }
}

// Waits (at most two seconds) until `done` holds.
template <class Done> bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// The settings tell the user when the desktop cannot say which fields are secret; capture learns
// it as it starts, without looking at the focus.
TEST_F(input_controller, whether_password_fields_can_be_detected_is_learnt_when_capture_starts) {
    for (const bool available : {false, true}) {
        SCOPED_TRACE(available ? "accessibility services run" : "no accessibility services");
        source->detection = available;
        start();
        EXPECT_TRUE(eventually([&] { return controller.password_detection() == available; }));
        ASSERT_TRUE(controller.stop_input(ui).has_value());
    }
}

TEST_F(input_controller, hooks_that_end_by_themselves_start_again_once_then_capture_is_unavailable) {
    start();
    source->end_hooks_by_themselves();
    ASSERT_TRUE(eventually([&] { return source->capturing(); })) << "capture did not start again";
    EXPECT_EQ(source->hook_starts, 2);
    EXPECT_EQ(controller.status(), InputStatus::Listening);
    source->press(Key::KeyA);
    wait_for_events("tap:left", 1);
    EXPECT_EQ(std::ranges::count(names(ui.events_to("pet")), "tap:left"), 1);

    source->end_hooks_by_themselves();
    EXPECT_TRUE(eventually([&] { return controller.status() == InputStatus::Unavailable; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(source->hook_starts, 2);
    EXPECT_FALSE(source->capturing());

    // Asked again, it tries again.
    EXPECT_EQ(controller.start_input(ui), InputStatus::Listening);
}

TEST_F(input_controller, a_restart_that_fails_leaves_capture_unavailable) {
    start();
    source->hooks_fail = true;
    source->end_hooks_by_themselves();
    EXPECT_TRUE(eventually([&] { return controller.status() == InputStatus::Unavailable; }));
    EXPECT_EQ(source->hook_starts, 2);
}

// The input reader ended (or the desktop refused it again): the user is asked, not told it is broken.
TEST_F(input_controller, a_restart_that_needs_permission_leaves_capture_waiting_for_it) {
    start();
    source->hooks_fail = true;
    source->hooks_need_permission = true;
    source->end_hooks_by_themselves();
    EXPECT_TRUE(eventually([&] { return controller.status() == InputStatus::PermissionRequired; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(controller.status(), InputStatus::PermissionRequired);
    EXPECT_EQ(source->hook_starts, 2);
}

TEST_F(input_controller, an_unknown_focus_answer_counts_as_not_secure) {
    start();
    source->focused = secure_answer::unknown;
    source->wait_for_checks(2);
    source->press(Key::KeyA);
    EXPECT_EQ(snapshots(settled_pet_events()), (std::vector{snapshot({"KeyA"}, {})}));
}

TEST_F(input_controller, the_focus_is_not_inspected_without_consent_or_in_privacy_mode) {
    Preferences privacy = display_everything();
    privacy.privacy_mode = true;
    for (const Preferences& preferences : {Preferences{}, privacy}) {
        start(preferences);
        source->focused = secure_answer::yes;
        std::this_thread::sleep_for(20ms);
        source->button_down(MouseButton::Left);
        source->button_up(MouseButton::Left);
        for (const auto& s : snapshots(settled_pet_events())) {
            EXPECT_FALSE(s["secure"].get<bool>());
        }
        EXPECT_EQ(source->checks(), 0);
        source->focused = secure_answer::no;
        ASSERT_TRUE(controller.stop_input(ui).has_value());
    }
}

TEST_F(input_controller, buttons_and_keys_come_in_their_fixed_order) {
    start();
    source->button_down(MouseButton::Middle);
    source->button_down(MouseButton::Right);
    source->button_down(MouseButton::Left);
    source->press(Key::ShiftLeft);
    source->press(Key::KeyA);
    source->press(Key::AltLeft);

    const auto last = snapshots(settled_pet_events()).back();
    EXPECT_EQ(last, snapshot({"AltLeft", "KeyA", "ShiftLeft"}, {"left", "right", "middle"}));
}

TEST_F(input_controller, replaced_preferences_forget_held_keys_and_announce_the_change) {
    start();
    source->press(Key::KeyA);
    source->button_down(MouseButton::Left);
    Preferences hidden_mouse = display_everything();
    hidden_mouse.show_mouse = false;
    ASSERT_TRUE(controller.replace_preferences(hidden_mouse));
    source->button_down(MouseButton::Right);

    EXPECT_EQ(snapshots(settled_pet_events()).back(), snapshot({}, {}));
}

TEST_F(input_controller, a_second_start_keeps_the_running_capture) {
    start();
    const auto again = controller.start_input(ui);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, InputStatus::Listening);
    EXPECT_EQ(source->hook_starts, 1);
    EXPECT_EQ(source->started_threads.size(), 3u);
}

TEST_F(input_controller, stop_releases_the_hooks_clears_the_props_and_reports_disabled) {
    start();
    source->press(Key::KeyA);
    wait_for_events("tap:left", 1);
    ASSERT_TRUE(controller.stop_input(ui).has_value());
    EXPECT_FALSE(source->capturing());
    EXPECT_EQ(ui.events_to("pet").back(), (testing::fake_event{"pet", "props:clear", nullptr}));

    // A fresh start works again and begins from an empty snapshot.
    start();
    source->press(Key::KeyB);
    EXPECT_EQ(snapshots(settled_pet_events()), (std::vector{snapshot({"KeyB"}, {})}));
}

TEST_F(input_controller, stop_with_nothing_running_succeeds_and_clears_the_props) {
    ASSERT_TRUE(controller.stop_input(ui).has_value());
    EXPECT_EQ(ui.events_to("pet"), (std::vector<testing::fake_event>{{"pet", "props:clear", nullptr}}));
    EXPECT_EQ(source->hook_stops, 0);
}

TEST_F(input_controller, no_readable_input_device_asks_for_permission) {
    source->hooks_fail = true;
    source->hooks_need_permission = true;
    EXPECT_EQ(controller.start_input(ui), InputStatus::PermissionRequired);
    EXPECT_EQ(controller.status(), InputStatus::PermissionRequired);
    EXPECT_TRUE(source->started_threads.empty());
}

TEST_F(input_controller, hooks_that_fail_to_install_report_unavailable_and_a_later_start_retries) {
    source->hooks_fail = true;
    const auto failed = controller.start_input(ui);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(*failed, InputStatus::Unavailable);
    EXPECT_TRUE(source->started_threads.empty());

    source->hooks_fail = false;
    const auto retried = controller.start_input(ui);
    ASSERT_TRUE(retried.has_value());
    EXPECT_EQ(*retried, InputStatus::Listening);
}

struct thread_failure_case {
    const char* thread;
    const char* error;
};

void PrintTo(const thread_failure_case& c, std::ostream* out) {
    *out << c.thread;
}

class input_thread_failure : public input_controller, public ::testing::WithParamInterface<thread_failure_case> {};

TEST_P(input_thread_failure, stops_the_new_hooks_and_leaves_the_status) {
    source->refused_threads.insert(GetParam().thread);
    const auto result = controller.start_input(ui);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), GetParam().error);
    EXPECT_FALSE(source->capturing());
    EXPECT_EQ(source->hook_stops, 1);

    // The threads of the failed start end; the next start is a clean one.
    source->refused_threads.clear();
    source->started_threads.clear();
    const auto retried = controller.start_input(ui);
    ASSERT_TRUE(retried.has_value());
    EXPECT_EQ(*retried, InputStatus::Listening);
    EXPECT_EQ(source->started_threads.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(threads, input_thread_failure,
                         ::testing::Values(thread_failure_case{"pet-side-events", "无法启动监听线程"},
                                           thread_failure_case{"pet-mouse-motion", "无法启动鼠标线程"},
                                           thread_failure_case{"pet-props-state", "无法启动道具线程"}),
                         [](const auto& param_info) {
                             std::string name = param_info.param.thread;
                             std::ranges::replace(name, '-', '_');
                             return name;
                         });

TEST_F(input_controller, unusable_locks_fail_the_commands_and_drop_hook_events) {
    start();
    input_controller_access::poison_state(controller);
    source->press(Key::KeyA);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(snapshots(ui.events_to("pet")).empty());

    const auto stopped = controller.stop_input(ui);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "监听状态不可用");
}

TEST_F(input_controller, a_cursor_jiggle_below_three_pixels_is_not_motion) {
    source->script_cursor({{100, 100}, {101, 101}, {100, 100}});
    start();
    source->wait_for_samples(4);
    EXPECT_EQ(std::ranges::count(names(ui.events_to("pet")), "mouse:moving"), 0);

    source->script_cursor({{102, 101}});
    source->wait_for_samples(3);
    wait_for_events("mouse:moving", 1);
    EXPECT_EQ(std::ranges::count(names(ui.events_to("pet")), "mouse:moving"), 1);
}

TEST_F(input_controller, a_hidden_mouse_is_not_polled) {
    Preferences hidden_mouse = display_everything();
    hidden_mouse.show_mouse = false;
    source->script_cursor({{0, 0}, {500, 500}, {0, 0}});
    start(hidden_mouse);
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(source->samples(), 0);
    EXPECT_EQ(std::ranges::count(names(ui.events_to("pet")), "mouse:moving"), 0);
}

TEST(input_snapshot, privacy_mode_has_none_and_the_display_rules_empty_their_lists) {
    InputState state;
    state.preferences = display_everything();
    state.keys = {"KeyA"};
    state.buttons = {MouseButton::Left};
    EXPECT_EQ(to_json(*build_snapshot(state)), snapshot({"KeyA"}, {"left"}));

    InputState hidden_keyboard = state;
    hidden_keyboard.preferences.show_keyboard = false;
    EXPECT_EQ(to_json(*build_snapshot(hidden_keyboard)), snapshot({}, {"left"}));

    InputState hidden_mouse = state;
    hidden_mouse.preferences.show_mouse = false;
    EXPECT_EQ(to_json(*build_snapshot(hidden_mouse)), snapshot({"KeyA"}, {}));

    InputState secure = state;
    secure.secure = true;
    EXPECT_EQ(to_json(*build_snapshot(secure)), snapshot({}, {}, true));

    InputState privacy = state;
    privacy.preferences.privacy_mode = true;
    EXPECT_FALSE(build_snapshot(privacy).has_value());
}

TEST(input_cursor, coordinates_truncate_toward_zero_and_saturate) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const struct {
        double in;
        std::int64_t out;
    } cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.5, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), max},
        {-std::numeric_limits<double>::infinity(), min},
        {1e300, max},
        {-9223372036854775808.0, min},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturating_pixels(c.in), c.out) << c.in;
    }
}

TEST(input_cursor, motion_needs_three_pixels_in_both_axes_together) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_FALSE(cursor_moved(0, 0, 1, 1));
    EXPECT_TRUE(cursor_moved(0, 0, 2, 1));
    EXPECT_TRUE(cursor_moved(0, 0, -3, 0));
    EXPECT_FALSE(cursor_moved(5, 5, 5, 5));
    // Between the saturated extremes the distance must not wrap around to a small number.
    EXPECT_TRUE(cursor_moved(min, min, max, max));
    EXPECT_TRUE(cursor_moved(max, 0, min, 0));
}

TEST(input_commands, run_through_the_command_table) {
    testing::fake_platform ui;
    ASSERT_TRUE(ui.create_window(pet_window()).has_value());
    auto source = std::make_shared<testing::fake_input_source>();
    InputController controller(Preferences{}, source, input_timing{5ms, 2ms});
    command_table table;
    add_input_commands(table, ui, controller);
    const json no_args = json::object();

    ASSERT_TRUE(table.contains("request_input_permission"));
    EXPECT_EQ(table.at("request_input_permission").run({"pet", no_args}), json(nullptr));
    EXPECT_EQ(table.at("start_input").thread, command_thread::main);
    EXPECT_EQ(table.at("start_input").run({"pet", no_args}), json("listening"));
    EXPECT_EQ(table.at("stop_input").run({"pet", no_args}), json(nullptr));
    source->hooks_fail = true;
    EXPECT_EQ(table.at("start_input").run({"pet", no_args}), json("unavailable"));
}

} // namespace
} // namespace tovi
