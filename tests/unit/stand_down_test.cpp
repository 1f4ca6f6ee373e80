#include "fake_host.hpp"
#include "fake_platform.hpp"
#include "settings/preferences_store.hpp"
#include "settings/settings_state.hpp"
#include "tray/tray.hpp"
#include "windows/stand_down.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <vector>

namespace tovi {
namespace {

namespace fs = std::filesystem;

std::string case_name(std::string_view label) {
    std::string name;
    for (const char c : label) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

// Two monitors side by side, as the system tests' desk has them.
constexpr monitor_rect left_monitor{0, 0, 1280, 800};
constexpr monitor_rect right_monitor{1280, 0, 1280, 800};
const std::vector<monitor_rect> desk{left_monitor, right_monitor};

front_window window_at(monitor_rect bounds, bool full_screen, bool decorated) {
    return front_window{7, bounds, full_screen, decorated};
}

struct takeover_case {
    const char* label;
    front_window front;
    bool takes_the_left_monitor;
};

void PrintTo(const takeover_case& c, std::ostream* out) {
    *out << c.label;
}

class takeover : public ::testing::TestWithParam<takeover_case> {};

TEST_P(takeover, only_a_full_screen_or_frameless_covering_window_takes_the_cats_monitor) {
    EXPECT_EQ(takes_over(GetParam().front, left_monitor, desk), GetParam().takes_the_left_monitor);
}

INSTANTIATE_TEST_SUITE_P(
    cases, takeover,
    ::testing::Values(
        takeover_case{"full screen on the cat's monitor", window_at(left_monitor, true, false), true},
        takeover_case{"full screen on the other monitor", window_at(right_monitor, true, false), false},
        takeover_case{"full screen across both monitors", window_at({0, 0, 2560, 800}, true, false), true},
        // The state comes first, the window manager's resize after it.
        takeover_case{"full screen, not resized yet", window_at({100, 100, 640, 480}, true, true), true},
        takeover_case{"full screen, not resized yet, other monitor", window_at({1400, 100, 640, 480}, true, true),
                      false},
        takeover_case{"frameless, exactly the monitor", window_at(left_monitor, false, false), true},
        takeover_case{"frameless, overhanging the monitor", window_at({-10, -10, 1300, 820}, false, false), true},
        takeover_case{"frameless, one pixel short", window_at({0, 0, 1280, 799}, false, false), false},
        takeover_case{"frameless, one pixel to the right", window_at({1, 0, 1280, 800}, false, false), false},
        takeover_case{"frameless, covering the other monitor", window_at(right_monitor, false, false), false},
        takeover_case{"framed, its frame around the monitor", window_at({-4, -30, 1288, 834}, false, true), false},
        takeover_case{"framed and maximised", window_at({0, 0, 1280, 800}, false, true), false},
        takeover_case{"frameless and small", window_at({200, 200, 400, 300}, false, false), false}),
    [](const auto& test) { return case_name(test.param.label); });

TEST(takeover_of, a_monitor_without_size_is_never_taken) {
    EXPECT_FALSE(takes_over(window_at({0, 0, 100, 100}, true, false), {0, 0, 0, 0}, desk));
}

struct monitor_case {
    const char* label;
    monitor_rect pet;
    std::optional<monitor_rect> expected;
};

void PrintTo(const monitor_case& c, std::ostream* out) {
    *out << c.label;
}

class cats_monitor : public ::testing::TestWithParam<monitor_case> {};

TEST_P(cats_monitor, is_the_one_under_its_centre_else_the_one_showing_most) {
    const std::vector<monitor_rect> gapped{left_monitor, {1380, 0, 1280, 800}};
    EXPECT_EQ(monitor_under(GetParam().pet, gapped), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, cats_monitor,
    ::testing::Values(
        monitor_case{"inside the left", {100, 100, 400, 340}, left_monitor},
        monitor_case{"centre just right of the gap", {1200, 100, 400, 340}, monitor_rect{1380, 0, 1280, 800}},
        monitor_case{"centre in the gap, more on the left", {1090, 100, 400, 340}, left_monitor},
        monitor_case{"centre in the gap, more on the right", {1170, 100, 400, 340}, monitor_rect{1380, 0, 1280, 800}},
        monitor_case{"hanging off the top-left corner", {-300, -300, 400, 340}, left_monitor},
        monitor_case{"off the desk", {5000, 100, 400, 340}, std::nullopt}),
    [](const auto& test) { return case_name(test.param.label); });

// The pet window on the left monitor, the Parts wired as start-up wires them, the tray included.
class standing_down : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("tovi-stand-down-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        ui.data_folder = root / "com.corvel.tovi";
        ui.monitor_list = desk;
        window_properties pet;
        pet.label = "pet";
        pet.visible = true;
        pet.width = 400;
        pet.height = 340;
        ASSERT_TRUE(ui.create_window(pet));
        ASSERT_TRUE(ui.set_window_position("pet", {440, 230}));
        ASSERT_TRUE(load_preferences(application));
        ASSERT_TRUE(build_tray(application, &cat));
    }
    void TearDown() override { fs::remove_all(root); }

    bool shown() { return ui.window("pet")->visible; }
    void in_front(std::optional<front_window> front) { cat.front_changed(front); }

    fs::path root;
    testing::fake_platform ui;
    InputController input = testing::scripted_input();
    SettingsState settings;
    settings_host application = testing::settings_host_for(ui, settings, input);
    stand_down cat{ui, true};
};

const front_window film_left{11, left_monitor, true, false};
const front_window film_right{12, right_monitor, true, false};
const front_window editor{13, {0, 0, 1280, 770}, false, true};

TEST_F(standing_down, a_full_screen_window_on_the_cats_monitor_hides_it_until_it_ends_closes_or_loses_the_focus) {
    struct ending {
        const char* label;
        std::optional<front_window> next;
    };
    const front_window windowed{11, {200, 150, 640, 480}, false, true};
    for (const auto& [label, next] :
         {ending{"leaves full screen", windowed}, ending{"closes", std::nullopt}, ending{"loses the focus", editor}}) {
        SCOPED_TRACE(label);
        in_front(film_left);
        EXPECT_FALSE(shown());
        EXPECT_TRUE(cat.standing_down());
        in_front(next);
        EXPECT_TRUE(shown());
        EXPECT_FALSE(cat.standing_down());
        EXPECT_EQ(ui.window("pet")->position, (physical_position{440, 230})) << "back where it was";
    }
}

TEST_F(standing_down, a_full_screen_window_on_the_other_monitor_or_a_framed_one_leaves_the_cat_alone) {
    for (const auto& front : {film_right, editor}) {
        in_front(front);
        EXPECT_TRUE(shown());
    }
}

TEST_F(standing_down, the_cat_moved_to_the_other_monitor_stands_down_for_that_monitor_only) {
    ui.move("pet", {1700, 230});
    in_front(film_left);
    EXPECT_TRUE(shown());
    in_front(film_right);
    EXPECT_FALSE(shown());
}

TEST_F(standing_down, shown_from_the_tray_it_stays_over_that_window_until_that_window_ends_full_screen) {
    in_front(film_left);
    ASSERT_FALSE(shown());
    ui.click("toggle");
    EXPECT_TRUE(shown());
    EXPECT_FALSE(cat.standing_down());

    // The same window restating itself (a resize, a property) is the same stand-down.
    in_front(front_window{11, {0, 0, 1280, 800}, true, false});
    EXPECT_TRUE(shown());

    // Showing the cat gives it the focus; the user looks elsewhere and comes back to the film.
    in_front(front_window{99, {440, 230, 400, 340}, false, false});
    in_front(editor);
    in_front(film_left);
    EXPECT_TRUE(shown());

    // The film seen out of full screen ends the choice: full screen again, the cat stands down.
    in_front(front_window{11, {200, 150, 640, 480}, false, true});
    in_front(film_left);
    EXPECT_FALSE(shown());
}

TEST_F(standing_down, shown_over_one_film_it_stands_down_for_the_next) {
    in_front(film_left);
    ui.click("toggle");
    ASSERT_TRUE(shown());
    in_front(front_window{21, left_monitor, false, false});
    EXPECT_FALSE(shown());
}

TEST_F(standing_down, hidden_by_the_user_it_stays_hidden_when_the_full_screen_window_goes) {
    ui.click("toggle");
    ASSERT_FALSE(shown());
    in_front(film_left);
    in_front(std::nullopt);
    EXPECT_FALSE(shown());

    // Hidden by the user over the window they kept the cat shown over: the same.
    ui.click("toggle");
    in_front(film_left);
    ui.click("toggle");
    ASSERT_TRUE(shown());
    ui.click("toggle");
    in_front(std::nullopt);
    EXPECT_FALSE(shown());
}

TEST_F(standing_down, the_tray_entry_shows_a_cat_that_stood_down_and_hides_it_on_the_next_click) {
    in_front(film_left);
    ui.click("toggle");
    EXPECT_TRUE(shown());
    ui.click("toggle");
    EXPECT_FALSE(shown());
    in_front(std::nullopt);
    EXPECT_FALSE(shown()) << "hidden by the user now, not by the stand-down";
}

TEST_F(standing_down, with_the_setting_off_it_never_stands_down_and_turning_it_off_brings_it_back) {
    cat.set_enabled(false);
    in_front(film_left);
    EXPECT_TRUE(shown());
    cat.set_enabled(true);
    EXPECT_FALSE(shown()) << "on again while the film is in front";
    cat.set_enabled(false);
    EXPECT_TRUE(shown());
}

TEST_F(standing_down, a_hide_the_toolkit_refuses_is_reported_and_owes_no_show_after) {
    ui.fail("hide_window", "the toolkit said no", "pet");
    ::testing::internal::CaptureStderr();
    in_front(film_left);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "无法让桌宠让位：the toolkit said no\n");
    EXPECT_TRUE(shown());
    EXPECT_FALSE(cat.standing_down());
}

TEST_F(standing_down, nothing_is_written_and_no_event_reaches_the_page) {
    ui.clear_events();
    in_front(film_left);
    in_front(std::nullopt);
    EXPECT_FALSE(fs::exists(ui.data_folder / "preferences.json"));
    EXPECT_FALSE(fs::exists(ui.data_folder / "window-position.json"));
    EXPECT_TRUE(ui.events().empty());
}

TEST_F(standing_down, a_saved_record_tells_the_setting_to_whoever_listens) {
    std::vector<bool> told;
    application.preferences_announced = [&told](const Preferences& record) {
        told.push_back(record.hide_for_full_screen);
    };
    Preferences off;
    off.hide_for_full_screen = false;
    ASSERT_TRUE(save_preferences(application, off));
    ASSERT_TRUE(save_preferences(application, Preferences{}));
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

} // namespace
} // namespace tovi
