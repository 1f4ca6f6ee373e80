// Starting at login, through the settings page of the whole program running in-process: the
// switch's two commands write, read back and remove the session's autostart entry, and a
// folder that cannot be written is reported without changing anything.

#include "app/startup.hpp"
#include "page_driver.hpp"
#include "program_run.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tovi {
namespace {

namespace fs = std::filesystem;

TEST(login_start, the_settings_page_turns_the_autostart_entry_on_and_off) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";

    const fs::path home = testing::consenting_data_home("tovi-login-start");
    // GLib reads the configuration folder once per process, so it is set before anything asks.
    const fs::path config = home / "config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const fs::path entry = config / "autostart" / "com.corvel.tovi.desktop";
    testing::captured_stderr errors(home / "stderr.txt");

    std::thread checks;
    const int status = run_tovi([&](gtk_platform& ui) {
        checks = std::thread([&] {
            page_driver pet(ui);
            ASSERT_TRUE(pet.wait_for("window.toviBridge")) << "the pet page runs";
            ASSERT_TRUE(pet.run("await window.toviBridge.invoke('show_settings'); return true;"));
            page_driver settings(ui, "settings");
            ASSERT_TRUE(settings.wait_for("window.toviBridge")) << "the settings page runs";
            const auto invoke = [&](std::string_view command, std::string_view args) {
                return settings.run("try { return await window.toviBridge.invoke('" + std::string(command) + "', " +
                                    std::string(args) + "); } catch (e) { return { error: String(e.message ?? e) }; }");
            };

            EXPECT_EQ(invoke("get_autostart", "{}"), (json{{"enabled", false}}));
            EXPECT_EQ(invoke("set_autostart", "{ enabled: true }"), (json{{"enabled", true}}));
            const std::string text = testing::slurp(entry);
            EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
            EXPECT_NE(text.find("Type=Application\n"), std::string::npos) << text;
            // The session starts the very program that wrote the entry.
            EXPECT_NE(text.find("Exec=" + fs::read_symlink("/proc/self/exe").string() + "\n"), std::string::npos)
                << text;
            EXPECT_FALSE(fs::exists(entry.string() + ".tmp"));
            EXPECT_EQ(invoke("get_autostart", "{}"), (json{{"enabled", true}}));

            // A desktop that switched the entry off in place is read as off.
            std::ofstream(entry, std::ios::app) << "Hidden=true\n";
            EXPECT_EQ(invoke("get_autostart", "{}"), (json{{"enabled", false}}));

            EXPECT_EQ(invoke("set_autostart", "{ enabled: false }"), (json{{"enabled", false}}));
            EXPECT_FALSE(fs::exists(entry));
            EXPECT_EQ(invoke("set_autostart", "{ enabled: false }"), (json{{"enabled", false}}))
                << "turning off what is off succeeds";

            // A folder that cannot be written: as root, permissions do not stop a write, so the
            // folder's place is taken by a file, which no one can write into.
            fs::remove_all(config / "autostart");
            std::ofstream(config / "autostart") << "";
            if (::geteuid() != 0) {
                fs::remove(config / "autostart");
                fs::create_directories(config / "autostart");
                fs::permissions(config / "autostart", fs::perms::owner_read | fs::perms::owner_exec);
            }
            const auto refused = invoke("set_autostart", "{ enabled: true }");
            ASSERT_TRUE(refused && refused->contains("error")) << refused.value_or(json());
            EXPECT_EQ((*refused)["error"].get<std::string>().find(config.string()), std::string::npos)
                << "no path in the error";
            EXPECT_EQ(invoke("get_autostart", "{}"), (json{{"enabled", false}}));

            EXPECT_EQ(pet.run("try { await window.toviBridge.invoke('get_autostart', {}); return 'allowed'; } "
                              "catch (e) { return String(e.message ?? e); }"),
                      json("not allowed: this window may not use this command"));
            ui.exit(0);
        });
    });
    checks.join();
    errors.restore();
    EXPECT_EQ(status, 0);
    fs::permissions(config / "autostart", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(home);
}

} // namespace
} // namespace tovi
