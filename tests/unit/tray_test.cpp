#include "base/commands.hpp"
#include "fake_host.hpp"
#include "fake_platform.hpp"
#include "input/input_controller.hpp"
#include "settings/preferences_store.hpp"
#include "settings/settings_state.hpp"
#include "tray/menu_labels.hpp"
#include "tray/tray.hpp"
#include "tray/tray_icon.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace tovi {

// Found by argument-dependent lookup from the matchers, so outside the unnamed namespace.
bool operator==(const menu_entry& a, const menu_entry& b) {
    return a.id == b.id && a.label == b.label && a.checkable == b.checkable && a.checked == b.checked;
}

std::ostream& operator<<(std::ostream& out, const menu_entry& e) {
    return out << e.id << " \"" << e.label << "\"" << (e.checkable ? (e.checked ? " [x]" : " [ ]") : "");
}

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::vector<menu_entry> default_entries{
    {"toggle", "显示 / 隐藏Tovi", false, false}, {"privacy", "隐私模式", true, false},
    {"settings", "设置…", false, false},         {"input-guide", "键盘监听与权限说明", false, false},
    {"debug", "调试：显示状态名", true, false},  {"quit", "退出Tovi", false, false},
};

json english_labels() {
    return json{{"toggle", "Show / Hide Tovi"},
                {"privacy", "Privacy Mode"},
                {"settings", "Settings…"},
                {"guide", "Keyboard Access…"},
                {"debug", "Debug: Show State"},
                {"quit", "Quit Tovi"},
                {"settingsTitle", "Tovi · Settings"},
                {"guideTitle", "Tovi · Keyboard Access"}};
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

class tray : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("tovi-tray-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        ui.data_folder = root / "com.corvel.tovi";
        window_properties pet;
        pet.label = "pet";
        pet.visible = true;
        ASSERT_TRUE(ui.create_window(pet));
        ASSERT_TRUE(ui.set_window_position("pet", {120, 80}));
        add_tray_commands(commands, application);
    }
    void TearDown() override { fs::remove_all(root); }

    // Setup steps 1, 2 and 4 (placement is not needed here).
    void start(bool privacy = false) {
        ASSERT_TRUE(load_preferences(application));
        if (privacy) {
            Preferences on;
            on.privacy_mode = true;
            ASSERT_TRUE(save_preferences(application, on));
        }
        ASSERT_TRUE(build_tray(application));
        ui.clear_events();
        ui.tray_tooltips.clear();
    }

    result<json> call(std::string_view name, json args = json::object(), std::string_view window = "pet") {
        return commands.at(std::string(name)).run(command_call{window, args});
    }
    result<json> relabel(json labels) { return call("set_menu_labels", json{{"labels", std::move(labels)}}); }

    testing::fake_menu& menu() { return *ui.last_menu; }
    std::string label_of(std::string_view id) { return menu().entry(id)->label; }
    bool checked(std::string_view id) { return menu().entry(id)->checked; }
    window_titles stored_titles() { return **settings.titles.lock(); }

    fs::path root;
    testing::fake_platform ui;
    InputController input = testing::scripted_input();
    SettingsState settings;
    settings_host application = testing::settings_host_for(ui, settings, input);
    command_table commands;
};

TEST_F(tray, build_creates_the_six_entries_the_slots_and_the_icon) {
    start();
    EXPECT_THAT(menu().entries(), ::testing::ElementsAreArray(default_entries));
    EXPECT_EQ(**settings.pet_menu.lock(), ui.last_menu);
    const auto privacy = **settings.privacy_item.lock();
    ASSERT_TRUE(privacy);
    EXPECT_EQ(privacy->owner, ui.last_menu);
    EXPECT_EQ(privacy->id, "privacy");

    ASSERT_TRUE(ui.tray);
    EXPECT_EQ(ui.tray->id, "tovi-tray");
    EXPECT_EQ(ui.tray->tooltip, "Tovi");
    EXPECT_EQ(ui.tray->entries, ui.last_menu);
    EXPECT_TRUE(ui.tray->menu_on_left_click);
    EXPECT_EQ(ui.tray->png.data(), tray_icon_png().data());
}

TEST_F(tray, with_privacy_on_at_start_the_mark_and_the_tooltip_both_say_so) {
    start(true);
    EXPECT_TRUE(checked("privacy"));
    EXPECT_FALSE(checked("debug"));
    EXPECT_EQ(ui.tray->tooltip, "Tovi · 隐私模式");
}

TEST_F(tray, build_fails_with_the_text_of_whatever_failed) {
    struct failure {
        const char* name;
        std::function<void(testing::fake_platform&, InputController&, SettingsState&)> arrange;
        std::string_view text;
    };
    const failure failures[] = {
        {"menu", [](auto& p, auto&, auto&) { p.fail("create_menu", "no menus here"); }, "no menus here"},
        {"tray icon", [](auto& p, auto&, auto&) { p.fail("create_tray", "no tray here"); }, "no tray here"},
        {"preferences", [](auto&, auto& in, auto&) { input_controller_access::poison_state(in); }, "设置不可用"},
        {"privacy slot", [](auto&, auto&, auto& s) { s.privacy_item.poison(); }, "设置不可用"},
        {"menu slot", [](auto&, auto&, auto& s) { s.pet_menu.poison(); }, "设置不可用"},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.name);
        testing::fake_platform p;
        InputController in = testing::scripted_input();
        SettingsState s;
        settings_host other = testing::settings_host_for(p, s, in);
        f.arrange(p, in, s);
        const auto built = build_tray(other);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), f.text);
    }
}

TEST_F(tray, every_entry_does_what_it_says) {
    start();
    struct effect {
        std::string_view id;
        std::function<void()> check;
    };
    const effect effects[] = {
        {"toggle", [&] { EXPECT_FALSE(ui.window("pet")->visible); }},
        {"toggle",
         [&] {
             EXPECT_TRUE(ui.window("pet")->visible);
             EXPECT_EQ(ui.window("pet")->position, (physical_position{120, 80})) << "shown where it was";
         }},
        {"settings", [&] { EXPECT_TRUE(ui.window("settings")->visible); }},
        {"input-guide", [&] { EXPECT_TRUE(ui.window("permissions")->visible); }},
        {"privacy",
         [&] {
             EXPECT_TRUE(input.current_preferences()->privacy_mode);
             EXPECT_TRUE(checked("privacy"));
             EXPECT_EQ(ui.tray_tooltip, "Tovi · 隐私模式");
             EXPECT_TRUE(fs::exists(ui.data_folder / "preferences.json"));
         }},
        {"privacy",
         [&] {
             EXPECT_FALSE(input.current_preferences()->privacy_mode);
             EXPECT_FALSE(checked("privacy"));
             EXPECT_EQ(ui.tray_tooltip, "Tovi");
         }},
        {"no-such-entry", [&] { EXPECT_FALSE(ui.exit_status); }},
        {"quit", [&] { EXPECT_EQ(ui.exit_status, 0); }},
    };
    for (const effect& e : effects) {
        SCOPED_TRACE(e.id);
        ui.click(e.id);
        e.check();
    }
}

TEST_F(tray, entries_that_wait_for_the_ui_thread_only_start_a_task) {
    start();
    ui.threaded_workers = true;
    for (const std::string_view id : {"settings", "input-guide", "privacy"}) {
        ui.click(id);
    }
    ui.join_workers();
    EXPECT_TRUE(ui.has_window("settings"));
    EXPECT_TRUE(ui.has_window("permissions"));
    EXPECT_TRUE(input.current_preferences()->privacy_mode);
}

TEST_F(tray, a_privacy_toggle_that_cannot_save_still_turns_privacy_on_shows_it_and_opens_settings) {
    start();
    fs::remove_all(ui.data_folder);
    // A file where the folder should be: the save cannot write.
    fs::create_directories(ui.data_folder.parent_path());
    std::ofstream(ui.data_folder) << "in the way";

    ui.click("privacy");
    EXPECT_TRUE(input.current_preferences()->privacy_mode);
    EXPECT_TRUE(checked("privacy"));
    EXPECT_THAT(ui.tray_tooltips, ElementsAre("Tovi · 隐私模式"));
    ASSERT_TRUE(ui.window("settings"));
    EXPECT_TRUE(ui.window("settings")->visible);
}

TEST_F(tray, two_debug_clicks_send_true_then_false_and_the_mark_follows) {
    start();
    ui.click("debug");
    EXPECT_TRUE(checked("debug"));
    ui.click("debug");
    EXPECT_FALSE(checked("debug"));
    EXPECT_THAT(ui.events_to("pet"), ElementsAre(testing::fake_event{"pet", "debug:state", true},
                                                 testing::fake_event{"pet", "debug:state", false}));
}

TEST_F(tray, a_toggle_that_fails_is_reported_on_standard_error_only) {
    start();
    for (const char* operation : {"is_window_visible", "hide_window"}) {
        SCOPED_TRACE(operation);
        ui.fail(operation, "the toolkit said no", "pet");
        ::testing::internal::CaptureStderr();
        ui.click("toggle");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "无法切换桌宠显示：the toolkit said no\n");
        EXPECT_TRUE(ui.window("pet")->visible);
    }
    ASSERT_TRUE(ui.close_window("pet"));
    ::testing::internal::CaptureStderr();
    ui.click("toggle");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no pet window: nothing to do";
}

TEST_F(tray, show_pet_menu_pops_the_menu_over_the_calling_window) {
    const auto early = call("show_pet_menu");
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "菜单不可用");

    start();
    EXPECT_EQ(call("show_pet_menu"), json(nullptr));
    EXPECT_THAT(menu().popups, ElementsAre("pet"));

    menu().popup_error = "no grab";
    const auto refused = call("show_pet_menu");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "无法打开菜单");
    EXPECT_EQ(commands.at("show_pet_menu").thread, command_thread::main);
}

TEST_F(tray, menu_labels_relabel_the_entries_retitle_open_windows_and_are_stored) {
    start();
    window_properties settings_window;
    settings_window.label = "settings";
    settings_window.title = "Tovi · 设置";
    ASSERT_TRUE(ui.create_window(settings_window));

    ASSERT_EQ(relabel(english_labels()), json(nullptr));
    EXPECT_THAT(menu().entries(), ElementsAre(menu_entry{"toggle", "Show / Hide Tovi", false, false},
                                              menu_entry{"privacy", "Privacy Mode", true, false},
                                              menu_entry{"settings", "Settings…", false, false},
                                              menu_entry{"input-guide", "Keyboard Access…", false, false},
                                              menu_entry{"debug", "Debug: Show State", true, false},
                                              menu_entry{"quit", "Quit Tovi", false, false}));
    EXPECT_EQ(ui.window("settings")->properties.title, "Tovi · Settings");
    EXPECT_FALSE(ui.has_window("permissions")) << "a closed window is not opened by relabelling";
    EXPECT_EQ(stored_titles().settings_title, "Tovi · Settings");
    EXPECT_EQ(stored_titles().guide_title, "Tovi · Keyboard Access");
    EXPECT_EQ(commands.at("set_menu_labels").thread, command_thread::main);
}

TEST_F(tray, menu_labels_before_the_tray_exists_still_store_the_titles) {
    ASSERT_EQ(relabel(english_labels()), json(nullptr));
    EXPECT_EQ(stored_titles().guide_title, "Tovi · Keyboard Access");
}

TEST_F(tray, texts_are_measured_in_code_points_from_one_to_eighty) {
    start();
    const std::string eighty = repeat("猫", 80); // 240 bytes
    struct length_case {
        const char* name;
        const char* key;
        std::string text;
        bool accepted;
    };
    const length_case cases[] = {
        {"80 non-ASCII code points", "quit", eighty, true},
        {"80 with a four-byte character", "toggle", repeat("a", 79) + "🐈", true},
        {"one code point", "privacy", "P", true},
        {"81 code points", "quit", eighty + "!", false},
        {"empty", "debug", "", false},
        {"81 in a title", "settingsTitle", repeat("é", 81), false},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.name);
        json labels = english_labels();
        labels[c.key] = c.text;
        const auto before = menu().entries();
        const auto titles_before = stored_titles();
        const auto result = relabel(labels);
        if (c.accepted) {
            EXPECT_EQ(result, json(nullptr));
            EXPECT_EQ(label_of(c.key), c.text);
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "菜单文字无效");
        EXPECT_THAT(menu().entries(), ::testing::ElementsAreArray(before)) << "no label changed";
        EXPECT_EQ(stored_titles().settings_title, titles_before.settings_title);
        EXPECT_EQ(stored_titles().guide_title, titles_before.guide_title);
    }
}

TEST_F(tray, malformed_labels_are_refused_by_the_argument_reader) {
    start();
    json extra = english_labels();
    extra["about"] = "About";
    json missing = english_labels();
    missing.erase("guideTitle");
    json number = english_labels();
    number["debug"] = 1;
    json nested = english_labels();
    nested["quit"] = json{{"text", "Quit"}};
    struct bad_case {
        const char* name;
        json args;
        const char* says;
    };
    const bad_case cases[] = {
        {"no labels", json::object(), "missing"},
        {"labels not an object", json{{"labels", json::array()}}, "expected an object"},
        {"an extra key", json{{"labels", extra}}, "unknown key \"about\""},
        {"a missing key", json{{"labels", missing}}, "missing key \"guideTitle\""},
        {"a number", json{{"labels", number}}, "\"debug\" must be a string"},
        {"an object", json{{"labels", nested}}, "\"quit\" must be a string"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = call("set_menu_labels", c.args);
        ASSERT_FALSE(result);
        EXPECT_THAT(result.error(), HasSubstr("invalid argument \"labels\": "));
        EXPECT_THAT(result.error(), HasSubstr(c.says));
        EXPECT_EQ(label_of("quit"), "退出Tovi");
    }
}

TEST(menu_labels_reader, a_repeated_key_is_refused_even_though_a_parsed_object_would_hide_it) {
    const std::string repeated = R"({"toggle":"a","privacy":"b","settings":"c","guide":"d","debug":"e",)"
                                 R"("quit":"f","settingsTitle":"g","guideTitle":"h","quit":"again"})";
    const auto read = read_menu_labels(repeated);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "repeated key \"quit\"");

    const auto once = read_menu_labels(english_labels().dump());
    ASSERT_TRUE(once);
    EXPECT_EQ(once->guide, "Keyboard Access…");
    EXPECT_EQ(once->guide_title, "Tovi · Keyboard Access");
    EXPECT_TRUE(menu_labels_valid(*once));
    EXPECT_TRUE(menu_labels_valid(MenuLabels{})) << "the host's defaults";
}

// Texts the page cannot send, since its arguments arrive parsed, but which the reader must still
// name: the first fault in the text, and nothing accepted past a NUL byte.
TEST(menu_labels_reader, names_the_first_fault_in_the_text) {
    const std::string all = english_labels().dump();
    const std::string open = all.substr(0, all.size() - 1);
    struct text_case {
        const char* name;
        std::string text;
        const char* error;
    };
    const text_case cases[] = {
        {"an array", "[]", "expected an object"},
        {"a string", R"("labels")", "expected an object"},
        {"empty", "", "not valid JSON"},
        {"cut short", open, "not valid JSON"},
        {"an unknown key before a malformed rest", open + R"(,"about":)", "unknown key \"about\""},
        {"a wrong value before a malformed rest", R"({"toggle":null,)", "\"toggle\" must be a string"},
        {"a missing key and trailing text", R"({"toggle":"a"} x)", "not valid JSON"},
        {"a missing key", R"({"toggle":"a"})", "missing key \"privacy\""},
        {"text after a NUL byte", all + std::string("\0x", 2), "not valid JSON"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_menu_labels(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

} // namespace
} // namespace tovi
