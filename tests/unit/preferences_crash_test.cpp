#include "../tools/save_loop_records.hpp"
#include "base/atomic_file.hpp"
#include "settings/preferences.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

namespace tovi {
namespace {

namespace fs = std::filesystem;

// Starts the save loop on `folder` and returns once its first save is complete.
pid_t start_save_loop(const fs::path& helper, const fs::path& folder) {
    int out[2];
    if (::pipe(out) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(helper.c_str(), helper.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char ready = 0;
    const auto got = ::read(out[0], &ready, 1);
    ::close(out[0]);
    if (got != 1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST(preferences_crash, a_save_killed_at_any_moment_leaves_a_complete_file) {
    const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path() / "preferences_save_loop";
    ASSERT_TRUE(fs::exists(helper)) << "build the preferences_save_loop helper first";
    const fs::path folder = fs::temp_directory_path() / ("tovi-crash-" + std::to_string(::getpid()));
    fs::remove_all(folder);

    const auto seed = std::random_device{}();
    std::mt19937 random{seed};
    std::uniform_int_distribution<int> delay_us{0, 15000};
    SCOPED_TRACE("seed " + std::to_string(seed));

    int kills = 0;
    for (int round = 0; round < 100; ++round) {
        const pid_t child = start_save_loop(helper, folder);
        ASSERT_GT(child, 0) << "save loop did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the loop ended by itself";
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
