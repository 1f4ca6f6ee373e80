#include "base/atomic_file.hpp"
#include "base/commands.hpp"
#include "base/shortcut.hpp"
#include "fake_host.hpp"
#include "fake_platform.hpp"
#include "input/input_controller.hpp"
#include "settings/preferences_store.hpp"
#include "settings/privacy.hpp"
#include "settings/settings_state.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>

namespace tovi {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

Shortcut shortcut_of(std::string_view text) {
    return parse_shortcut(text).value();
}

class preferences_store : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("tovi-prefs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        ui.data_folder = root / "share" / "com.corvel.tovi";
        window_properties pet;
        pet.label = "pet";
        pet.width = 400;
        pet.height = 340;
        pet.visible = false;
        ASSERT_TRUE(ui.create_window(pet));
        window_properties settings_window;
        settings_window.label = "settings";
        ASSERT_TRUE(ui.create_window(settings_window));
        tray_properties tray;
        tray.id = "tovi-tray";
        tray.tooltip = "Tovi";
        ASSERT_TRUE(ui.create_tray(tray));
        tray_menu = std::make_shared<testing::fake_menu>(
            std::vector<menu_entry>{{.id = "privacy", .label = "Privacy", .checkable = true}});
        **settings.privacy_item.lock() = menu_item_ref{tray_menu, "privacy"};
    }
    void TearDown() override { fs::remove_all(root); }

    // The setup sequence's steps about the record: the service, the record, then (on a worker
    // once the pet and tray are up) its shortcut.
    void start() {
        start_privacy_shortcut(application);
        ASSERT_TRUE(load_preferences(application));
        register_privacy_shortcut(application);
        ui.clear_events();
    }

    void write_file(std::string_view bytes) {
        fs::create_directories(ui.data_folder);
        std::ofstream(file(), std::ios::binary) << bytes;
    }

    [[nodiscard]] fs::path file() const { return ui.data_folder / "preferences.json"; }
    [[nodiscard]] std::string file_bytes() const { return read_whole_file(file()).value_or("<missing>"); }
    Preferences current() { return input.current_preferences().value(); }
    testing::fake_shortcuts& shortcuts() { return ui.m_shortcuts; }

    fs::path root;
    testing::fake_platform ui;
    InputController input = testing::scripted_input();
    SettingsState settings;
    settings_host application = testing::settings_host_for(ui, settings, input);
    std::shared_ptr<testing::fake_menu> tray_menu;
};

TEST_F(preferences_store, first_start_without_a_file_uses_defaults_and_writes_nothing) {
    start();
    EXPECT_TRUE(fs::is_directory(ui.data_folder));
    EXPECT_FALSE(fs::exists(file()));
    const auto response = get_preferences(application);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->preferences, Preferences{});
    EXPECT_TRUE(response->shortcut_available);
    EXPECT_THAT(shortcuts().registered, ElementsAre(shortcut_of("Ctrl+Alt+P")));
    EXPECT_EQ(ui.window("pet")->width, 400);
    EXPECT_EQ(ui.window("pet")->height, 340);
}

TEST_F(preferences_store, a_valid_file_is_loaded_normalised_and_sizes_the_pet) {
    write_file(R"({"privacyMode":true,"scale":1.5,"sleepMinutes":0,"privacyShortcut":"Alt+F7"})");
    start();
    EXPECT_TRUE(current().privacy_mode);
    EXPECT_EQ(current().sleep_minutes, 1U);
    EXPECT_THAT(shortcuts().registered, ElementsAre(shortcut_of("Alt+F7")));
    EXPECT_EQ(ui.window("pet")->width, 600);
    EXPECT_EQ(ui.window("pet")->height, 510);
}

struct bad_file_case {
    const char* label;
    std::string bytes;
};

void PrintTo(const bad_file_case& c, std::ostream* out) {
    *out << c.label << ": " << ::testing::PrintToString(c.bytes);
}

class preferences_store_bad_file : public preferences_store, public ::testing::WithParamInterface<bad_file_case> {};

TEST_P(preferences_store_bad_file, is_ignored_as_a_whole_and_left_untouched) {
    write_file(GetParam().bytes);
    start();
    EXPECT_EQ(current(), Preferences{});
    EXPECT_EQ(file_bytes(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(files, preferences_store_bad_file,
                         ::testing::Values(bad_file_case{"volume_out_of_range", R"({"privacyMode":true,"volume":3})"},
                                           bad_file_case{"duplicate_member", R"({"coat":1,"coat":2})"},
                                           bad_file_case{"fractional_coat", R"({"privacyMode":true,"coat":2.5})"},
                                           bad_file_case{"null_language", R"({"language":null})"},
                                           bad_file_case{"byte_order_mark", "\xEF\xBB\xBF{\"privacyMode\":true}"},
                                           bad_file_case{"text_after_the_object", "{\"privacyMode\":true}\n,"},
                                           bad_file_case{"cut_short", "{\"privacyMode\":true"},
                                           bad_file_case{"empty", ""}, bad_file_case{"not_text", "\x89PNG\r\n\x1a\n"}),
                         [](const auto& test) { return std::string{test.param.label}; });

TEST_F(preferences_store, unreadable_data_folder_fails_start_up) {
    ui.fail("data_dir", "no home");
    EXPECT_FALSE(load_preferences(application));
    // A file where the folder should be.
    fs::create_directories(root / "share");
    std::ofstream(ui.data_folder) << "x";
    const auto loaded = load_preferences(application);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().find(root.string()), std::string::npos) << "no machine path in the error";
}

TEST_F(preferences_store, a_save_is_written_made_current_and_announced_in_order) {
    start();
    Preferences next;
    next.privacy_mode = true;
    next.scale = 1.5F;
    next.language = "\xE4\xB8\xAD"; // not a language code: normalised to "auto" before it is written
    next.privacy_shortcut = "Ctrl+Alt+P";
    const auto saved = save_preferences(application, next);
    ASSERT_TRUE(saved) << saved.error();

    Preferences expected = next;
    expected.language = "auto";
    EXPECT_EQ(saved->preferences, expected);
    EXPECT_EQ(current(), expected);
    EXPECT_EQ(file_bytes(), write_preferences_pretty(expected));
    EXPECT_EQ(read_preferences(file_bytes()).value(), expected);
    EXPECT_FALSE(fs::exists(ui.data_folder / "preferences.tmp"));

    const json payload = preferences_to_json(expected);
    EXPECT_THAT(ui.events(), ElementsAre(testing::fake_event{"pet", "props:clear", nullptr},
                                         testing::fake_event{"pet", "preferences:changed", payload},
                                         testing::fake_event{"settings", "preferences:changed", payload}));
    // Key order as in the file, on the wire as well.
    EXPECT_EQ(payload.dump(), write_preferences_compact(expected));
    EXPECT_TRUE(tray_menu->entry("privacy")->checked);
    EXPECT_EQ(ui.tray_tooltip, "Tovi · 隐私模式");
    EXPECT_EQ(ui.window("pet")->width, 600);
    EXPECT_EQ(ui.window("pet")->height, 510);
    // The text differs from the default only in spelling, so it was re-registered; the combination
    // is still held exactly once.
    EXPECT_THAT(shortcuts().registered, ElementsAre(shortcut_of("Ctrl+Alt+P")));
    EXPECT_TRUE(saved->shortcut_available);
}

TEST_F(preferences_store, a_changed_shortcut_replaces_the_old_registration) {
    start();
    Preferences next;
    next.privacy_shortcut = "Ctrl+Shift+F5";
    ASSERT_TRUE(save_preferences(application, next));
    EXPECT_THAT(shortcuts().registered, ElementsAre(shortcut_of("Ctrl+Shift+F5")));
}

TEST_F(preferences_store, a_taken_shortcut_fails_and_keeps_everything) {
    shortcuts().taken_by_others.push_back(shortcut_of("Ctrl+Shift+F5"));
    start();
    Preferences next;
    next.privacy_mode = true;
    next.privacy_shortcut = "Ctrl+Shift+F5";
    const auto saved = save_preferences(application, next);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "快捷键无法注册：组合可能被占用。原快捷键保持不变。");
    EXPECT_EQ(current(), Preferences{});
    EXPECT_FALSE(input.privacy_in_force()) << "the privacy asked for with it is taken back";
    EXPECT_FALSE(fs::exists(file()));
    // Only the pet's held keys were let go, when privacy was asked for; nothing was announced.
    for (const auto& event : ui.events()) {
        EXPECT_EQ(event.name, "props:clear");
    }
    EXPECT_THAT(shortcuts().registered, ElementsAre(shortcut_of("Ctrl+Alt+P")));
}

TEST_F(preferences_store, an_invalid_or_overlong_shortcut_fails_before_anything_happens) {
    start();
    const int calls = shortcuts().register_calls;
    for (const std::string& text :
         std::vector<std::string>{"Ctrl+", "Ctrl+Alt", "P+Ctrl", "Ctrl++P", "Ctrl+Alt+" + std::string(55, ' ') + "P"}) {
        Preferences next;
        next.privacy_shortcut = text;
        const auto saved = save_preferences(application, next);
        ASSERT_FALSE(saved) << text;
        EXPECT_EQ(saved.error(), "快捷键格式无效，例如 CommandOrControl+Alt+P");
    }
    EXPECT_EQ(shortcuts().register_calls, calls);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(preferences_store, an_unchanged_shortcut_never_touches_the_service_even_when_unregistered) {
    shortcuts().taken_by_others.push_back(shortcut_of("Ctrl+Alt+P"));
    start();
    ASSERT_FALSE(get_preferences(application)->shortcut_available);
    const int registers = shortcuts().register_calls;
    const int unregisters = shortcuts().unregister_calls;
    Preferences next;
    next.privacy_mode = true;
    const auto saved = save_preferences(application, next);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->shortcut_available);
    EXPECT_EQ(shortcuts().register_calls, registers);
    EXPECT_EQ(shortcuts().unregister_calls, unregisters);

    // A free combination makes the shortcut available without a restart.
    next.privacy_shortcut = "Ctrl+Alt+O";
    const auto changed = save_preferences(application, next);
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->shortcut_available);
    EXPECT_THAT(shortcuts().registered, ElementsAre(shortcut_of("Ctrl+Alt+O")));
}

TEST_F(preferences_store, without_the_service_a_new_text_is_only_stored) {
    shortcuts().can_start = false;
    start();
    Preferences next;
    next.privacy_shortcut = "Alt+F9";
    const auto saved = save_preferences(application, next);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->shortcut_available);
    EXPECT_EQ(current().privacy_shortcut, "Alt+F9");
    EXPECT_EQ(shortcuts().register_calls, 0);
}

// Root ignores permission bits, so the write is made to fail by what stands at the file names.
void occupy(const fs::path& folder, std::string_view name) {
    fs::remove(folder / name);
    fs::create_directories(folder / name / "occupied");
}

class preferences_store_write_failure : public preferences_store, public ::testing::WithParamInterface<const char*> {
protected:
    void break_the_write() { occupy(ui.data_folder, GetParam()); }
};

TEST_P(preferences_store_write_failure, unregisters_the_new_shortcut_and_keeps_the_rest_of_the_record) {
    write_file(R"({"sleepMinutes":7})");
    start();
    const std::string before = file_bytes();
    break_the_write();

    Preferences next;
    next.privacy_mode = true;
    next.scale = 1.5F;
    next.privacy_shortcut = "Ctrl+Shift+F5";
    const auto saved = save_preferences(application, next);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "设置保存失败，请检查本机存储权限");
    EXPECT_EQ(current().sleep_minutes, 7U);
    EXPECT_EQ(current().scale, 1.0F);
    EXPECT_EQ(current().privacy_shortcut, Preferences{}.privacy_shortcut);
    EXPECT_EQ(ui.window("pet")->width, 400);
    EXPECT_THAT(shortcuts().registered, ElementsAre(shortcut_of("Ctrl+Alt+P")));
    if (std::string_view{GetParam()} == "preferences.tmp") {
        EXPECT_EQ(file_bytes(), before);
    }
}

TEST_P(preferences_store_write_failure, a_toggle_turns_privacy_on_but_not_off_and_opens_the_settings) {
    start();
    break_the_write();
    ASSERT_TRUE(ui.close_window("settings"));

    toggle_privacy_mode(application);
    EXPECT_TRUE(current().privacy_mode);
    ASSERT_FALSE(ui.events_to("pet").empty());
    EXPECT_EQ(ui.events_to("pet").front(), (testing::fake_event{"pet", "props:clear", nullptr}));
    ASSERT_TRUE(ui.window("settings").has_value()) << "the settings window explains the failure";
    EXPECT_TRUE(ui.window("settings")->visible);

    ASSERT_TRUE(ui.close_window("settings"));
    ui.clear_events();
    toggle_privacy_mode(application);
    EXPECT_TRUE(current().privacy_mode);
    EXPECT_TRUE(ui.events().empty());
    ASSERT_TRUE(ui.window("settings").has_value());
}

// The file a step writes, as a test name: "preferences_tmp".
std::string step_name(std::string_view file) {
    std::string name{file};
    std::ranges::replace(name, '.', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(steps, preferences_store_write_failure,
                         ::testing::Values("preferences.tmp", "preferences.json"),
                         [](const auto& test) { return step_name(test.param); });

// The failing step, the stored mode and the asked mode.
class preferences_store_privacy_without_the_file
    : public preferences_store,
      public ::testing::WithParamInterface<std::tuple<const char*, bool, bool>> {};

// Privacy goes on before the write and stays on when the write fails; off waits for the write.
TEST_P(preferences_store_privacy_without_the_file, only_privacy_on_takes_effect) {
    const auto [step, stored, asked] = GetParam();
    write_file(stored ? R"({"privacyMode":true,"sleepMinutes":7})" : R"({"sleepMinutes":7})");
    start();
    occupy(ui.data_folder, step);
    ui.tray_tooltip = "unchanged";
    ASSERT_TRUE(tray_menu->set_checked("privacy", stored));

    Preferences next;
    next.privacy_mode = asked;
    next.sleep_minutes = 9;
    ASSERT_FALSE(save_preferences(application, next));

    Preferences expected;
    expected.privacy_mode = stored || asked;
    expected.sleep_minutes = 7;
    EXPECT_EQ(current(), expected);
    if (asked && !stored) {
        const json payload = preferences_to_json(expected);
        EXPECT_THAT(ui.events(), ElementsAre(testing::fake_event{"pet", "props:clear", nullptr},
                                             testing::fake_event{"pet", "preferences:changed", payload},
                                             testing::fake_event{"settings", "preferences:changed", payload}));
        EXPECT_TRUE(tray_menu->entry("privacy")->checked);
        EXPECT_EQ(ui.tray_tooltip, "Tovi · 隐私模式");
    } else {
        EXPECT_TRUE(ui.events().empty());
        EXPECT_EQ(tray_menu->entry("privacy")->checked, stored);
        EXPECT_EQ(ui.tray_tooltip, "unchanged");
    }
}

INSTANTIATE_TEST_SUITE_P(cases, preferences_store_privacy_without_the_file,
                         ::testing::Combine(::testing::Values("preferences.tmp", "preferences.json"), ::testing::Bool(),
                                            ::testing::Bool()),
                         [](const auto& test) {
                             return step_name(std::get<0>(test.param)) +
                                    (std::get<1>(test.param) ? "_stored_on" : "_stored_off") +
                                    (std::get<2>(test.param) ? "_asked_on" : "_asked_off");
                         });

TEST_F(preferences_store, unusable_locks_report_settings_unavailable) {
    start();
    input_controller_access::poison_state(input);
    EXPECT_EQ(get_preferences(application).error(), "设置不可用");
    EXPECT_EQ(save_preferences(application, Preferences{}).error(), "设置不可用");

    SettingsState broken;
    InputController fresh = testing::scripted_input();
    settings_host other = testing::settings_host_for(ui, broken, fresh);
    broken.preferences_path.poison();
    EXPECT_EQ(save_preferences(other, Preferences{}).error(), "设置不可用");
    EXPECT_EQ(load_preferences(other).error(), "设置不可用");
}

TEST_F(preferences_store, concurrent_saves_leave_the_file_equal_to_the_current_record) {
    start();
    auto saver = [this](std::string shortcut, bool privacy) {
        for (std::uint32_t i = 1; i <= 40; ++i) {
            Preferences next;
            next.privacy_mode = privacy;
            next.sleep_minutes = i;
            next.privacy_shortcut = shortcut;
            ASSERT_TRUE(save_preferences(application, next));
        }
    };
    std::thread a(saver, "Ctrl+Alt+A", true);
    std::thread b(saver, "Ctrl+Alt+B", false);
    a.join();
    b.join();
    const auto last = current();
    EXPECT_EQ(last.sleep_minutes, 40U);
    EXPECT_EQ(file_bytes(), write_preferences_pretty(last));
    // Exactly the current combination is held: no registration leaked from the interleaving.
    EXPECT_THAT(shortcuts().registered, ElementsAre(shortcut_of(last.privacy_shortcut)));
}

TEST_F(preferences_store, commands_read_arguments_strictly_and_answer_in_key_order) {
    start();
    command_table table;
    add_preferences_commands(table, application);
    ASSERT_EQ(table.at("get_preferences").thread, command_thread::main);
    ASSERT_EQ(table.at("set_preferences").thread, command_thread::worker);

    const json args = json::parse(R"({"preferences":{"showMouse":false,"coat":9}})");
    const auto set = table.at("set_preferences").run({"settings", args});
    ASSERT_TRUE(set) << set.error();
    Preferences expected;
    expected.show_mouse = false;
    expected.coat = 5;
    EXPECT_EQ(set->dump(), R"({"preferences":)" + write_preferences_compact(expected) +
                               R"(,"shortcutAvailable":true,"shortcutPending":false,"passwordDetection":true})");

    for (const char* bad :
         {R"({"preferences":{"coat":2.5}})", R"({"preferences":{"theme":1}})", R"({"preferences":[]})", R"({})"}) {
        const auto refused = table.at("set_preferences").run({"settings", json::parse(bad)});
        ASSERT_FALSE(refused) << bad;
        EXPECT_TRUE(refused.error().starts_with(R"(invalid argument "preferences")")) << refused.error();
    }
    EXPECT_EQ(current(), expected);

    const auto got = table.at("get_preferences").run({"pet", json::object()});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, *set);
}

// The settings page sends the fields the user changed there; the rest of its copy may be older
// than the host's record and is not taken from it, privacy above all.
TEST_F(preferences_store, a_page_save_takes_only_the_fields_it_changed) {
    start();
    command_table table;
    add_preferences_commands(table, application);
    const json stale_copy = preferences_to_json(current()); // privacy off, built before the toggle
    toggle_privacy_mode(application);
    ASSERT_TRUE(current().privacy_mode);

    json args{{"preferences", stale_copy}, {"changed", {"sleepMinutes"}}};
    args["preferences"]["sleepMinutes"] = 9;
    args["preferences"]["showMouse"] = false; // not in the list: the page did not change it
    const auto saved = table.at("set_preferences").run({"settings", args});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(current().privacy_mode);
    EXPECT_TRUE(input.privacy_in_force());
    EXPECT_EQ(current().sleep_minutes, 9U);
    EXPECT_TRUE(current().show_mouse);
    EXPECT_EQ(file_bytes(), write_preferences_pretty(current()));

    // Privacy changed on the page itself is the user's ask.
    args = json{{"preferences", preferences_to_json(current())}, {"changed", {"privacyMode"}}};
    args["preferences"]["privacyMode"] = false;
    ASSERT_TRUE(table.at("set_preferences").run({"settings", args}));
    EXPECT_FALSE(current().privacy_mode);
    EXPECT_FALSE(input.privacy_in_force());

    for (const char* bad : {R"("sleepMinutes")", R"([1])", R"({"a":1})"}) {
        args = json{{"preferences", preferences_to_json(current())}, {"changed", json::parse(bad)}};
        const auto refused = table.at("set_preferences").run({"settings", args});
        ASSERT_FALSE(refused) << bad;
        EXPECT_TRUE(refused.error().starts_with(R"(invalid argument "changed")")) << refused.error();
    }
}

// Toggles (shortcut or tray) race saves of the settings page built from older copies of the
// record: whatever the interleaving, the record, the file and what the pet is shown agree with
// the user's last action, and privacy asked for is in force before any save returns.
TEST_F(preferences_store, toggles_and_page_saves_in_any_interleaving_agree_with_the_last_action) {
    start();
    command_table table;
    add_preferences_commands(table, application);
    std::mt19937 random(20261214);
    bool expected = false;
    for (int round = 0; round < 1000; ++round) {
        const json page_copy = preferences_to_json(current());
        const int toggles = 1 + static_cast<int>(random() % 2);
        const auto page_delay = std::chrono::microseconds(random() % 300);
        const auto user_delay = std::chrono::microseconds(random() % 300);
        std::atomic<bool> in_force_at_once{true};
        std::thread page([&] {
            std::this_thread::sleep_for(page_delay);
            json args{{"preferences", page_copy}, {"changed", {"sleepMinutes"}}};
            args["preferences"]["sleepMinutes"] = 1 + round % 30;
            ASSERT_TRUE(table.at("set_preferences").run({"settings", args}));
        });
        std::thread user([&] {
            std::this_thread::sleep_for(user_delay);
            for (int t = 0; t < toggles; ++t) {
                const bool on = flip_privacy(application);
                if (on && !input.privacy_in_force()) {
                    in_force_at_once = false;
                }
                ASSERT_TRUE(
                    save_preferences_with(application, [](const Preferences& c) -> result<Preferences> { return c; }));
            }
        });
        page.join();
        user.join();
        if (toggles % 2 == 1) {
            expected = !expected;
        }
        ASSERT_TRUE(in_force_at_once) << "round " << round;
        ASSERT_EQ(current().privacy_mode, expected) << "round " << round;
        ASSERT_EQ(input.privacy_in_force(), expected) << "round " << round;
        ASSERT_EQ(read_preferences(file_bytes())->privacy_mode, expected) << "round " << round;
        ASSERT_EQ(current().sleep_minutes, static_cast<std::uint32_t>(1 + round % 30)) << "round " << round;
    }
}

// A desktop may take a minute to answer a shortcut's claim (a portal asking the user): start-up
// goes on without it, the settings say the shortcut is being set up, and hear when it is.
TEST_F(preferences_store, start_up_never_waits_for_the_shortcut_to_be_claimed) {
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    shortcuts().before_register = [answered] { answered.wait(); };
    start_privacy_shortcut(application);
    ASSERT_TRUE(load_preferences(application)); // returns: nothing waits for the desktop here

    auto response = get_preferences(application);
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->shortcut_available);
    EXPECT_TRUE(response->shortcut_pending);

    std::thread worker([this] { register_privacy_shortcut(application); });
    // A save that changes the shortcut meanwhile waits for that claim, then replaces it.
    std::thread saver([this] {
        Preferences next = current();
        next.privacy_shortcut = "Ctrl+Alt+K";
        EXPECT_TRUE(save_preferences(application, next));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(get_preferences(application)->shortcut_pending);
    answer.set_value();
    worker.join();
    saver.join();

    response = get_preferences(application);
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->shortcut_available);
    EXPECT_FALSE(response->shortcut_pending);
    EXPECT_THAT(shortcuts().registered, ElementsAre(shortcut_of("Ctrl+Alt+K")));
    const auto to_settings = ui.events_to("settings");
    EXPECT_TRUE(std::ranges::any_of(to_settings, [](const auto& e) {
        return e.name == "shortcut:status" &&
               e.payload == json{{"shortcutAvailable", true}, {"shortcutPending", false}};
    }));
}

// The desktop may end the claim by itself and give it back later (a portal session closed, then
// bound again): the settings say so both times.
TEST_F(preferences_store, the_shortcut_is_available_only_while_the_desktop_keeps_the_claim) {
    start();
    EXPECT_TRUE(get_preferences(application)->shortcut_available);
    shortcuts().claims_change(false);
    EXPECT_FALSE(get_preferences(application)->shortcut_available);
    shortcuts().claims_change(true);
    EXPECT_TRUE(get_preferences(application)->shortcut_available);
    const auto to_settings = ui.events_to("settings");
    ASSERT_EQ(to_settings.size(), 2U);
    EXPECT_EQ(to_settings[0].name, "shortcut:status");
    EXPECT_EQ(to_settings[0].payload, (json{{"shortcutAvailable", false}, {"shortcutPending", false}}));
    EXPECT_EQ(to_settings[1].payload, (json{{"shortcutAvailable", true}, {"shortcutPending", false}}));
}

TEST_F(preferences_store, a_shortcut_never_claimed_is_not_made_available_by_the_desktop) {
    shortcuts().taken_by_others = {shortcut_of("Ctrl+Alt+P")};
    start();
    shortcuts().claims_change(false);
    shortcuts().claims_change(true);
    EXPECT_FALSE(get_preferences(application)->shortcut_available);
    EXPECT_TRUE(ui.events_to("settings").empty());
}

TEST_F(preferences_store, a_press_toggles_privacy_once_and_a_release_does_nothing) {
    start();
    const auto combo = shortcut_of("Ctrl+Alt+P");
    shortcuts().press(combo, shortcut_state::pressed);
    shortcuts().press(combo, shortcut_state::released);
    EXPECT_TRUE(current().privacy_mode);
    EXPECT_TRUE(read_preferences(file_bytes())->privacy_mode);
    EXPECT_EQ(ui.tray_tooltip, "Tovi · 隐私模式");

    ui.clear_events();
    shortcuts().press(combo);
    EXPECT_FALSE(current().privacy_mode);
    EXPECT_FALSE(tray_menu->entry("privacy")->checked);
    EXPECT_EQ(ui.tray_tooltip, "Tovi");
    const auto to_pet = ui.events_to("pet");
    ASSERT_EQ(to_pet.size(), 2U);
    EXPECT_FALSE(to_pet[1].payload.at("privacyMode").get<bool>());
}

TEST_F(preferences_store, quick_presses_each_negate_the_one_before) {
    ui.threaded_workers = true;
    start();
    for (int i = 0; i < 6; ++i) {
        shortcuts().press(shortcut_of("Ctrl+Alt+P"));
    }
    ui.join_workers();
    EXPECT_FALSE(current().privacy_mode);
    EXPECT_EQ(ui.tray_tooltips.size(), 6U);
}

TEST_F(preferences_store, a_toggle_that_cannot_save_leaves_privacy_unchanged_and_opens_the_settings) {
    write_file(R"({"privacyShortcut":"Ctrl+"})");
    start();
    ASSERT_TRUE(ui.close_window("settings"));
    toggle_privacy_mode(application);
    EXPECT_FALSE(current().privacy_mode);
    EXPECT_EQ(file_bytes(), R"({"privacyShortcut":"Ctrl+"})");
    // Only the pet's held keys were let go, when privacy was asked for; nothing was announced.
    for (const auto& event : ui.events()) {
        EXPECT_EQ(event.name, "props:clear");
    }
    const auto settings_window = ui.window("settings");
    ASSERT_TRUE(settings_window.has_value()) << "the settings window explains the failure";
    EXPECT_TRUE(settings_window->visible);
}

// The desktop's consent dialog names the shortcut in the language the pages would choose.
TEST(privacy_shortcut_description, follows_the_preference_then_the_system) {
    struct description_case {
        const char* preference;
        std::map<std::string, std::string> environment;
        std::string_view expected;
    };
    const std::vector<description_case> cases = {
        {"auto", {{"LANG", "fr_FR.UTF-8"}}, "Activer ou désactiver le mode privé"},
        {"de", {{"LANG", "fr_FR.UTF-8"}}, "Privatmodus ein- oder ausschalten"},
        {"auto", {{"LANG", "zh_TW.UTF-8"}}, "切換隱私模式"},
        {"auto", {{"LANG", "zh_SG.UTF-8"}}, "切换隐私模式"},
        // LANGUAGE's list goes first, an unknown language is passed over.
        {"auto", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "pt_BR:ja_JP"}}, "プライバシーモードの切り替え"},
        {"auto", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ko_KR.UTF-8"}}, "개인정보 보호 모드 전환"},
        {"auto", {{"LC_ALL", "es_ES@euro"}, {"LANG", "de_DE.UTF-8"}}, "Activar o desactivar el modo privado"},
        // The C locale ignores LANGUAGE, as gettext does; a malformed preference is no choice.
        {"auto", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "fr"}}, "Turn Privacy Mode on or off"},
        {"zh-cn", {}, "Turn Privacy Mode on or off"},
        {"zh-CN", {{"LANG", "fr_FR.UTF-8"}}, "切换隐私模式"},
    };
    for (const auto& c : cases) {
        const auto languages = system_languages([&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(privacy_shortcut_description(c.preference, languages), c.expected)
            << c.preference << " " << ::testing::PrintToString(languages);
    }
}

} // namespace
} // namespace tovi
