#include "base/desktop_entry.hpp"
#include "fake_platform.hpp"
#include "settings/login_start.hpp"

#include <gtest/gtest.h>

namespace tovi {
namespace {

TEST(desktop_entry, exec_arguments_are_quoted_only_where_the_parser_would_split_or_expand) {
    struct exec_case {
        std::string_view argument;
        std::string_view line;
    };
    for (const auto& [argument, line] : {
             exec_case{"tovi", "tovi"},
             exec_case{"/usr/bin/tovi", "/usr/bin/tovi"},
             exec_case{"/home/a b/tovi", R"("/home/a b/tovi")"},
             // Inside quotes `"`, `` ` ``, `$` and `\` take a backslash, which the file's own
             // string escaping then doubles.
             exec_case{R"(/opt/$x"y\z/tovi)", R"("/opt/\\$x\\"y\\\\z/tovi")"},
             exec_case{"/opt/100%/tovi", "/opt/100%%/tovi"},
             exec_case{"/opt/a\nb", "\"/opt/a\\nb\""},
         }) {
        EXPECT_EQ(exec_argument(argument), line) << argument;
    }
}

TEST(desktop_entry, the_entry_starts_the_command_on_the_path_or_the_binary_never_a_deleted_one) {
    struct command_case {
        const char* label;
        const char* link;
        const char* path;
        const char* expected;
    };
    const command_case cases[] = {
        {"installed", "/usr/bin/tovi", "/usr/local/bin:/usr/bin:/bin", "tovi"},
        {"upgraded while running", "/usr/bin/tovi (deleted)", "/usr/local/bin:/usr/bin:/bin", "tovi"},
        {"a build run from its folder", "/srv/tovi/build/tovi", "/usr/bin:/bin", "/srv/tovi/build/tovi"},
        {"that build rebuilt while running", "/srv/tovi/build/tovi (deleted)", "/usr/bin", "/srv/tovi/build/tovi"},
        {"a path entry with a trailing slash", "/opt/tovi/bin/tovi", "/usr/bin:/opt/tovi/bin/", "tovi"},
        {"a relative path entry is not trusted", "/srv/tovi", "bin:.:/usr/bin", "/srv/tovi"},
        {"no PATH at all", "/usr/bin/tovi", "", "/usr/bin/tovi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(autostart_command(c.link, c.path), c.expected);
    }
}

TEST(desktop_entry, an_entry_is_on_unless_the_desktop_switched_it_off_in_place) {
    EXPECT_TRUE(autostart_entry_enabled(autostart_entry_text("/usr/bin/tovi")));
    struct enabled_case {
        std::string_view text;
        bool enabled;
    };
    for (const auto& [text, enabled] : {
             enabled_case{"[Desktop Entry]\nExec=tovi\n", true},
             enabled_case{"[Desktop Entry]\nExec=tovi\nHidden=true\n", false},
             enabled_case{"[Desktop Entry]\r\nHidden = true\r\n", false},
             enabled_case{"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
             enabled_case{"[Desktop Entry]\nHidden=false\n", true},
             // Keys of other groups do not count.
             enabled_case{"[Desktop Entry]\nExec=tovi\n[Desktop Action x]\nHidden=true\n", true},
         }) {
        EXPECT_EQ(autostart_entry_enabled(text), enabled) << text;
    }
}

class login_start_commands : public ::testing::Test {
protected:
    void SetUp() override { add_login_start_commands(table, ui); }

    result<json> call(std::string_view name, std::string_view window, const json& args = json::object()) {
        return table.at(std::string(name)).run(command_call{window, args});
    }

    testing::fake_platform ui;
    command_table table;
};

TEST_F(login_start_commands, the_switch_reads_back_what_the_session_records) {
    EXPECT_EQ(call("get_autostart", "settings"), (json{{"enabled", false}}));
    EXPECT_EQ(call("set_autostart", "settings", {{"enabled", true}}), (json{{"enabled", true}}));
    EXPECT_TRUE(ui.login_start);
    EXPECT_EQ(call("get_autostart", "settings"), (json{{"enabled", true}}));
    EXPECT_EQ(call("set_autostart", "settings", {{"enabled", false}}), (json{{"enabled", false}}));
    EXPECT_FALSE(ui.login_start);
}

TEST_F(login_start_commands, only_the_settings_window_may_ask_and_arguments_are_checked) {
    for (const std::string_view window : {"pet", "permissions"}) {
        EXPECT_EQ(call("get_autostart", window), fail(command_not_allowed_error));
        EXPECT_EQ(call("set_autostart", window, {{"enabled", true}}), fail(command_not_allowed_error));
    }
    EXPECT_FALSE(ui.login_start);
    EXPECT_EQ(call("set_autostart", "settings"), fail(argument_error("enabled", "missing")));
    EXPECT_FALSE(call("set_autostart", "settings", {{"enabled", "yes"}}).has_value());
    EXPECT_FALSE(ui.login_start);
}

TEST_F(login_start_commands, a_failed_write_is_reported_and_changes_nothing) {
    ui.fail("set_starts_at_login", "cannot write the autostart entry: Read-only file system");
    EXPECT_EQ(call("set_autostart", "settings", {{"enabled", true}}),
              fail("cannot write the autostart entry: Read-only file system"));
    EXPECT_FALSE(ui.login_start);
}

} // namespace
} // namespace tovi
