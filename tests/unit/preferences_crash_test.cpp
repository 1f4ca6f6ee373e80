#include "../tools/save_loop_process.hpp"
#include "../tools/save_loop_records.hpp"
#include "base/atomic_file.hpp"
#include "settings/preferences.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace tovi {
namespace {

namespace fs = std::filesystem;

TEST(preferences_crash, a_save_killed_at_any_moment_leaves_a_complete_file) {
    const fs::path folder = fs::temp_directory_path() / ("tovi-crash-" + std::to_string(::getpid()));
    fs::remove_all(folder);

    const auto seed = std::random_device{}();
    std::mt19937 random{seed};
    std::uniform_int_distribution<int> delay_us{0, 15000};
    SCOPED_TRACE("seed " + std::to_string(seed));

    int kills = 0;
    for (int round = 0; round < 100; ++round) {
        auto loop = testing::save_loop_process::start(folder);
        ASSERT_TRUE(loop) << "round " << round << ": " << loop.error();
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        const auto killed = loop->kill();
        ASSERT_TRUE(killed) << "round " << round << ": " << killed.error();
        ++kills;

        const auto bytes = read_whole_file(folder / "preferences.json");
        ASSERT_TRUE(bytes) << "round " << round << ": no preferences.json after a kill";
        const auto read = read_preferences(*bytes);
        ASSERT_TRUE(read) << "round " << round << ": " << read.error();
        bool known = false;
        for (std::size_t i = 0; i < testing::save_loop_record_count; ++i) {
            known = known || (*read == testing::save_loop_record(i) && *bytes == write_preferences_pretty(*read));
        }
        ASSERT_TRUE(known) << "round " << round << ": a record that was never written";
    }
    EXPECT_EQ(kills, 100);
    fs::remove_all(folder);
}

} // namespace
} // namespace tovi
