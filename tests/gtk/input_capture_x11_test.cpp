// The controller on the real desktop: hookwise's capture, its cursor sampler and
// named threads, driven by xdotool through the X server.

#include "fake_platform.hpp"
#include "input/input_controller.hpp"
#include "linux/input_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace tovi {
namespace {

using namespace std::chrono_literals;

std::set<std::string> thread_names() {
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    return names;
}

class input_capture_x11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display";
        }
        window_properties pet;
        pet.label = "pet";
        ASSERT_TRUE(ui.create_window(pet).has_value());
        Preferences preferences;
        preferences.highlight_consent = true;
        ASSERT_TRUE(controller.replace_preferences(preferences));
    }

    void TearDown() override { (void)controller.stop_input(ui); }

    static void xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::ptrdiff_t count(std::string_view name) {
        const auto events = ui.events_to("pet");
        return std::ranges::count(events, name, &testing::fake_event::name);
    }

    void wait_for(std::string_view name, std::ptrdiff_t at_least) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (count(name) < at_least && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
    }

    testing::fake_platform ui;
    InputController controller{Preferences{}, make_system_input_source()};
};

TEST_F(input_capture_x11, keys_typed_on_the_desktop_reach_the_pet_as_taps_and_snapshots) {
    const auto status = controller.start_input(ui);
    ASSERT_TRUE(status.has_value()) << status.error();
    ASSERT_EQ(*status, InputStatus::Listening);

    // Each thread names itself once it runs; Linux keeps 15 bytes of a name.
    const std::set<std::string> expected{"hookwise-x11-ra", "pet-side-events", "pet-mouse-motio", "pet-props-state"};
    std::set<std::string> names = thread_names();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!std::ranges::includes(names, expected) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        names = thread_names();
    }
    for (const auto& name : expected) {
        EXPECT_TRUE(names.contains(name)) << name;
    }

    // Key names wait for the first look at the focus, which a fresh state's first snapshot follows.
    wait_for("props:state", 1);
    xdotool("key --delay 5 a j");
    wait_for("tap:left", 1);
    wait_for("tap:right", 1);
    EXPECT_EQ(count("tap:left"), 1);
    EXPECT_EQ(count("tap:right"), 1);
    const auto events = ui.events_to("pet");
    EXPECT_TRUE(std::ranges::any_of(
        events, [](const auto& e) { return e.name == "props:state" && e.payload["keys"] == json::array({"KeyA"}); }));
}

TEST_F(input_capture_x11, moving_the_pointer_reports_motion) {
    ASSERT_TRUE(controller.start_input(ui).has_value());
    xdotool("mousemove 10 10");
    for (int step = 1; step <= 5 && count("mouse:moving") == 0; ++step) {
        std::this_thread::sleep_for(150ms);
        xdotool("mousemove " + std::to_string(10 + step * 40) + " 10");
    }
    wait_for("mouse:moving", 1);
    EXPECT_GE(count("mouse:moving"), 1);
}

TEST_F(input_capture_x11, stopping_ends_the_input_threads) {
    ASSERT_TRUE(controller.start_input(ui).has_value());
    ASSERT_TRUE(controller.stop_input(ui).has_value());
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    std::set<std::string> names;
    do {
        std::this_thread::sleep_for(10ms);
        names = thread_names();
    } while ((names.contains("pet-props-state") || names.contains("pet-mouse-motio") ||
              names.contains("pet-side-events") || names.contains("hookwise-x11-ra")) &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_FALSE(names.contains("hookwise-x11-ra"));
    EXPECT_FALSE(names.contains("pet-side-events"));
    EXPECT_FALSE(names.contains("pet-mouse-motio"));
    EXPECT_FALSE(names.contains("pet-props-state"));
}

} // namespace
} // namespace tovi
