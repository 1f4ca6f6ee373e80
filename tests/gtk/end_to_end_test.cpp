// The whole program in-process, on the test display: keys typed with XTest
// reach the pet page as taps and snapshots, the cat starts typing, and no
// key name lands in standard error or in the data folder. The page is told
// when WebGL is drawn on the CPU.

#include "app/startup.hpp"
#include "page_driver.hpp"
#include "program_run.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tovi {
namespace {

namespace fs = std::filesystem;

using testing::slurp;

TEST(end_to_end, typed_keys_reach_the_cat_and_nothing_is_written) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";

    const fs::path home = testing::consenting_data_home("tovi-e2e");
    // Mesa's own switch for drawing on the CPU: the pet page must be told, as WebKit hides it.
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    testing::captured_stderr errors(home / "stderr.txt");
    ASSERT_TRUE(errors.capturing());

    std::thread checks;
    const int status = run_tovi([&checks](gtk_platform& ui) {
        checks = std::thread([&ui] {
            page_driver page(ui);
            EXPECT_TRUE(page.wait_for("document.querySelector('.pet-scene canvas')")) << "the pet page draws";
            EXPECT_TRUE(page.wait_for("new URLSearchParams(location.search).get('graphics') === 'software'", 1))
                << "the page knows WebGL is drawn on the CPU";
            // The page's own start sequence has started capture once it asked for the preferences.
            ASSERT_TRUE(page.run(R"(
                window.__seen = { taps: [], snapshots: [] };
                await window.toviBridge.listen('tap:left', () => window.__seen.taps.push('left'));
                await window.toviBridge.listen('tap:right', () => window.__seen.taps.push('right'));
                await window.toviBridge.listen('props:state', (s) => window.__seen.snapshots.push(s));
                return true;)"));
            ui.emit("pet", "debug:state", json(true));
            std::this_thread::sleep_for(std::chrono::seconds(2));

            // xdotool holds each key for half the delay. A state waiting for the UI thread is
            // replaced by a newer one, so a key must stay down longer than that thread, slowed by
            // a sanitizer or a busy machine, may take to deliver it; far less than auto-repeat's wait.
            ASSERT_EQ(std::system("xdotool type --delay 400 hello"), 0);
            EXPECT_TRUE(page.wait_for("window.__seen.taps.length >= 5", 10)) << "one tap per key";
            auto taps = page.run("return window.__seen.taps;");
            EXPECT_EQ(taps.value_or(json()), (json{"right", "left", "right", "right", "right"}))
                << "H, L and O are right-hand keys, E a left-hand one";
            auto keys = page.run("return window.__seen.snapshots.flatMap(s => s.keys);");
            ASSERT_TRUE(keys);
            for (const char* code : {"KeyH", "KeyE", "KeyL", "KeyO"}) {
                EXPECT_NE(std::find(keys->begin(), keys->end(), json(code)), keys->end()) << code;
            }
            EXPECT_TRUE(page.wait_for("document.querySelector('.state-debug')?.textContent.includes('typing')", 5))
                << "the cat is typing";
            ui.exit(0);
        });
    });
    checks.join();
    errors.restore();
    EXPECT_EQ(status, 0);

    // No key the user typed is named anywhere the program writes.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = slurp(entry.path());
        for (const char* secret : {"KeyH", "KeyE", "KeyL", "KeyO", "hello"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << entry.path().filename();
        }
    }
    fs::remove_all(home);
}

// The display's keymap outlives the program; the US one is put back for the tests after.
struct layout_guard {
    explicit layout_guard(const char* layout) { set(layout); }
    layout_guard(const layout_guard&) = delete;
    layout_guard& operator=(const layout_guard&) = delete;
    ~layout_guard() { set("us"); }
    static void set(const char* layout) {
        const std::string command = std::string("setxkbmap -layout ") + layout + " -option ''";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
};

// On a French keyboard the key that types "a" sits where US has Q: the cat taps and lights A.
TEST(end_to_end, on_an_azerty_keyboard_the_key_that_types_a_reaches_the_page_as_key_a) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    if (std::system("command -v xdotool >/dev/null && command -v setxkbmap >/dev/null") != 0) {
        GTEST_SKIP() << "needs xdotool and setxkbmap";
    }
    // The same folder as the test above: the program learns its data folder once per process.
    const fs::path home = testing::consenting_data_home("tovi-e2e");
    layout_guard azerty("fr");

    std::thread checks;
    const int status = run_tovi([&checks](gtk_platform& ui) {
        checks = std::thread([&ui] {
            page_driver page(ui);
            EXPECT_TRUE(page.wait_for("document.querySelector('.pet-scene canvas')")) << "the pet page draws";
            ASSERT_TRUE(page.run(R"(
                window.__seen = [];
                await window.toviBridge.listen('props:state', (s) => window.__seen.push(...s.keys));
                return true;)"));
            std::this_thread::sleep_for(std::chrono::seconds(2));
            // xdotool presses the key that types "a" in the active layout: the physical Q.
            ASSERT_EQ(std::system("xdotool key --delay 400 a"), 0);
            EXPECT_TRUE(page.wait_for("window.__seen.includes('KeyA')", 10)) << "the key is named after its letter";
            auto keys = page.run("return window.__seen;");
            ASSERT_TRUE(keys);
            EXPECT_EQ(std::find(keys->begin(), keys->end(), json("KeyQ")), keys->end()) << "not after its place";
            ui.exit(0);
        });
    });
    checks.join();
    EXPECT_EQ(status, 0);
    fs::remove_all(home);
}

// Privacy mode hides key names in every field, not only in password fields: nothing the page is
// sent names a key, while the paws still tap.
TEST(end_to_end, in_privacy_mode_no_key_name_reaches_the_page_from_an_ordinary_field) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    // The same folder as the tests above: the program learns its data folder once per process.
    const fs::path home = testing::consenting_data_home("tovi-e2e");
    {
        const fs::path file = home / "com.corvel.tovi" / "preferences.json";
        std::string text = slurp(file);
        const std::string off = R"("privacyMode":false)";
        text.replace(text.find(off), off.size(), R"("privacyMode":true)");
        std::ofstream(file) << text;
    }

    std::thread checks;
    const int status = run_tovi([&checks](gtk_platform& ui) {
        checks = std::thread([&ui] {
            page_driver page(ui);
            EXPECT_TRUE(page.wait_for("document.querySelector('.pet-scene canvas')")) << "the pet page draws";
            ASSERT_TRUE(page.run(R"(
                window.__seen = { taps: 0, keys: [] };
                await window.toviBridge.listen('tap:left', () => window.__seen.taps++);
                await window.toviBridge.listen('tap:right', () => window.__seen.taps++);
                await window.toviBridge.listen('props:state', (s) => window.__seen.keys.push(...s.keys));
                return true;)"));
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ASSERT_EQ(std::system("xdotool type --delay 200 hello"), 0);
            EXPECT_TRUE(page.wait_for("window.__seen.taps >= 5", 10)) << "the paws still tap";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(page.run("return window.__seen.keys;").value_or(json()), json::array()) << "no key is named";
            ui.exit(0);
        });
    });
    checks.join();
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace tovi
