#include "base/commands.hpp"
#include "fake_platform.hpp"
#include "input/input_controller.hpp"
#include "settings/settings_state.hpp"
#include "windows/aux_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tovi {
namespace {

// The two windows differ only in these; every case runs against both.
struct aux_case {
    const char* name;
    std::string_view label;
    std::string_view page;
    double width;
    double height;
    std::string window_titles::*stored_title;
    const char* show_command;
    const char* dismiss_command;
    result<> (*open)(platform&, SettingsState&);
    std::string_view show_error;
    std::string_view focus_error;
    std::string_view create_error;
    std::string_view close_error;
};

const aux_case settings_case{"settings",
                             "settings",
                             "index.html?view=settings",
                             560,
                             700,
                             &window_titles::settings_title,
                             "show_settings",
                             "dismiss_settings",
                             &open_settings_window,
                             "无法打开设置",
                             "无法打开设置",
                             "无法打开设置",
                             "无法关闭设置"};
const aux_case guide_case{"guide",
                          "permissions",
                          "index.html?view=permissions",
                          560,
                          620,
                          &window_titles::guide_title,
                          "show_input_guide",
                          "dismiss_input_guide",
                          &open_input_guide_window,
                          "无法显示权限说明",
                          "无法聚焦权限说明",
                          "无法创建权限说明窗口",
                          "无法关闭权限说明"};

void PrintTo(const aux_case& c, std::ostream* out) {
    *out << c.name;
}

class aux_windows : public ::testing::TestWithParam<aux_case> {
protected:
    void SetUp() override { add_aux_window_commands(commands, ui, settings); }

    result<json> call(std::string_view name, std::string_view window = "pet") {
        const json args = json::object();
        return commands.at(std::string(name)).run(command_call{window, args});
    }
    std::string stored_title() { return (**settings.titles.lock()).*GetParam().stored_title; }
    void store_title(std::string title) { (**settings.titles.lock()).*GetParam().stored_title = std::move(title); }

    testing::fake_platform ui;
    SettingsState settings;
    command_table commands;
};

TEST_P(aux_windows, the_first_open_creates_an_ordinary_window_with_the_stored_title) {
    const aux_case& c = GetParam();
    EXPECT_EQ(stored_title(), c.label == "settings" ? "Tovi · 设置" : "Tovi · 输入监控说明");
    store_title("Tovi · Stored");
    ASSERT_EQ(call(c.show_command), json(nullptr));

    const auto w = ui.window(c.label);
    ASSERT_TRUE(w);
    const window_properties& p = w->properties;
    EXPECT_EQ(p.page, c.page);
    EXPECT_EQ(p.title, "Tovi · Stored");
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(w->focused);
    EXPECT_TRUE(p.decorations);
    EXPECT_TRUE(p.resizable);
    EXPECT_FALSE(p.transparent);
    EXPECT_FALSE(p.always_on_top);
    EXPECT_FALSE(p.skip_taskbar);
    EXPECT_FALSE(w->centered);
    EXPECT_FALSE(w->position) << "the system places it";
}

TEST_P(aux_windows, opening_an_open_window_shows_and_focuses_it_without_a_second_one) {
    const aux_case& c = GetParam();
    ASSERT_TRUE(c.open(ui, settings));
    ASSERT_TRUE(ui.hide_window(c.label));
    store_title("changed meanwhile");

    ASSERT_EQ(call(c.show_command), json(nullptr));
    const auto w = ui.window(c.label);
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(w->focused);
    EXPECT_NE(w->properties.title, "changed meanwhile") << "the open page is kept, not recreated";
    // A second creation would have been refused by the fake, so one window it is.
    window_properties again;
    again.label = c.label;
    EXPECT_FALSE(ui.create_window(again));
}

TEST_P(aux_windows, each_failure_has_its_own_text) {
    const aux_case& c = GetParam();
    struct failure {
        const char* operation;
        bool window_open_before;
        std::string_view text;
    };
    for (const failure& f : {failure{"show_window", true, c.show_error}, failure{"focus_window", true, c.focus_error},
                             failure{"create_window", false, c.create_error}}) {
        SCOPED_TRACE(f.operation);
        testing::fake_platform fresh;
        if (f.window_open_before) {
            ASSERT_TRUE(c.open(fresh, settings));
        }
        fresh.fail(f.operation, "refused", std::string(c.label));
        const auto opened = c.open(fresh, settings);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), f.text);
    }
}

TEST_P(aux_windows, an_unusable_title_lock_opens_the_window_with_an_empty_title) {
    settings.titles.poison();
    ASSERT_TRUE(GetParam().open(ui, settings));
    EXPECT_EQ(ui.window(GetParam().label)->properties.title, "");
}

TEST_P(aux_windows, dismissing_closes_the_window_and_an_absent_one_is_not_an_error) {
    const aux_case& c = GetParam();
    EXPECT_EQ(call(c.dismiss_command), json(nullptr)) << "no window yet";
    ASSERT_TRUE(c.open(ui, settings));
    EXPECT_EQ(call(c.dismiss_command), json(nullptr));
    EXPECT_FALSE(ui.has_window(c.label));

    // Reopened after closing: a fresh window with the title stored by then.
    store_title("Tovi · Later");
    ASSERT_TRUE(c.open(ui, settings));
    EXPECT_EQ(ui.window(c.label)->properties.title, "Tovi · Later");

    ui.fail("close_window", "refused", std::string(c.label));
    const auto refused = call(c.dismiss_command);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.close_error);
    EXPECT_TRUE(ui.has_window(c.label));
}

TEST_P(aux_windows, openers_run_on_workers_and_dismissers_on_the_main_thread) {
    const aux_case& c = GetParam();
    EXPECT_EQ(commands.at(c.show_command).thread, command_thread::worker);
    EXPECT_EQ(commands.at(c.dismiss_command).thread, command_thread::main);
}

TEST_P(aux_windows, openers_racing_each_other_all_succeed_with_exactly_one_window) {
    const aux_case& c = GetParam();
    constexpr int rounds = 50;
    constexpr int racers = 4;
    for (int round = 0; round < rounds; ++round) {
        testing::fake_platform fresh;
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < racers; ++i) {
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < racers) {
                    std::this_thread::yield();
                }
                if (!c.open(fresh, settings)) failures.fetch_add(1);
            });
        }
        for (auto& t : threads)
            t.join();
        ASSERT_EQ(failures.load(), 0) << "round " << round;
        ASSERT_TRUE(fresh.window(c.label)->visible);
    }
}

INSTANTIATE_TEST_SUITE_P(both, aux_windows, ::testing::Values(settings_case, guide_case),
                         [](const ::testing::TestParamInfo<aux_case>& param) { return std::string(param.param.name); });

} // namespace
} // namespace tovi
