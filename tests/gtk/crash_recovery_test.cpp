// The whole program in-process: when the pet page's web process dies, the page is loaded again
// and works (typing reaches it); a page that keeps dying is hidden, not reloaded in a loop, and
// comes back when the window is shown again.

#include "app/startup.hpp"
#include "page_driver.hpp"
#include "program_run.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace tovi {
namespace {

namespace fs = std::filesystem;

using testing::slurp;

// The live web process among this process's descendants (its name is cut to 15 characters);
// in the sandbox it runs below bubblewrap.
pid_t web_process(const fs::path& parent = "/proc/self") {
    for (const auto& task : fs::directory_iterator(parent / "task")) {
        std::istringstream children(slurp(task.path() / "children"));
        for (pid_t child = 0; children >> child;) {
            const fs::path proc = fs::path("/proc") / std::to_string(child);
            const std::string stat = slurp(proc / "stat");
            const auto state = stat.find(") ");
            if (slurp(proc / "comm").starts_with("WebKitWebProces") && state != std::string::npos &&
                stat[state + 2] != 'Z') {
                return child;
            }
            if (const pid_t below = web_process(proc); below != 0) {
                return below;
            }
        }
    }
    return 0;
}

// Marks the page so a reload shows, and listens for taps the way the end-to-end test does.
constexpr std::string_view watch_taps = R"(
    window.__before = true;
    window.__taps = 0;
    await window.toviBridge.listen('tap:left', () => window.__taps++);
    await window.toviBridge.listen('tap:right', () => window.__taps++);
    return true;)";

TEST(crash_recovery, a_dead_page_is_loaded_again_and_one_that_keeps_dying_is_hidden) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";

    const fs::path home = testing::consenting_data_home("tovi-crash");
    const fs::path errors = home / "stderr.txt";
    testing::captured_stderr captured(errors);
    ASSERT_TRUE(captured.capturing());

    std::thread checks;
    const int status = run_tovi([&checks](gtk_platform& ui) {
        checks = std::thread([&ui] {
            page_driver page(ui);
            const std::string drawn = "document.querySelector('.pet-scene canvas')";
            ASSERT_TRUE(page.wait_for(drawn)) << "the pet page draws";
            ASSERT_TRUE(page.run(watch_taps));

            {
                SCOPED_TRACE("one crash: the page is loaded again and typing reaches it");
                const pid_t first = web_process();
                ASSERT_GT(first, 0);
                const auto killed = std::chrono::steady_clock::now();
                ASSERT_EQ(::kill(first, SIGKILL), 0);
                EXPECT_TRUE(page.wait_for("!window.__before && " + drawn, 20)) << "a new page, drawing";
                const auto back = std::chrono::steady_clock::now();
                std::cout << "[ figures  ] the cat drawn again "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(back - killed).count()
                          << " ms after its web process was killed\n";
                EXPECT_NE(web_process(), first);
                EXPECT_TRUE(ui.is_window_visible("pet").value_or(false));
                ASSERT_TRUE(page.run(watch_taps));
                std::this_thread::sleep_for(std::chrono::seconds(1));
                ASSERT_EQ(std::system("xdotool type --delay 60 hi"), 0);
                EXPECT_TRUE(page.wait_for("window.__taps >= 2", 10)) << "typing reaches the reloaded page";
            }
            {
                SCOPED_TRACE("four crashes in a minute: hidden, not reloaded; shown again, reloaded");
                for (int crash = 2; crash <= 4; ++crash) {
                    ASSERT_TRUE(page.run(watch_taps));
                    const pid_t current = web_process();
                    ASSERT_GT(current, 0) << "crash " << crash;
                    ASSERT_EQ(::kill(current, SIGKILL), 0);
                    if (crash < 4) {
                        EXPECT_TRUE(page.wait_for("!window.__before && " + drawn, 20)) << "crash " << crash;
                    }
                }
                for (int i = 0; i < 100 && ui.is_window_visible("pet").value_or(true); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                EXPECT_FALSE(ui.is_window_visible("pet").value_or(true)) << "the pet is hidden";
                std::this_thread::sleep_for(std::chrono::seconds(2));
                EXPECT_EQ(web_process(), 0) << "and not loaded again on its own";
                ASSERT_TRUE(ui.show_window("pet"));
                EXPECT_TRUE(page.wait_for(drawn, 20)) << "showing it again loads the page";
            }
            ui.exit(0);
        });
    });
    checks.join();
    captured.restore();
    EXPECT_EQ(status, 0);
    const std::string said = slurp(errors);
    EXPECT_NE(said.find("Tovi页面进程意外退出，正在重新加载"), std::string::npos);
    EXPECT_NE(said.find("Tovi页面进程一分钟内多次崩溃，窗口已隐藏；可从托盘菜单重新显示"), std::string::npos);
    fs::remove_all(home);
}

} // namespace
} // namespace tovi
