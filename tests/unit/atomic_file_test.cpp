// The two small-file primitives the settings and the pet's position go through: reading refuses
// what cannot be one of our files without waiting on it, and writing never goes through whatever
// sits at the temporary name.

#include "base/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

namespace tovi {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class small_files : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tovi-files-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "elsewhere");
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

struct reading_case {
    const char* label;
    // Puts something at the path; the bytes read back when it is usable, nothing otherwise.
    std::function<void(const fs::path& path, const fs::path& folder)> make;
    std::optional<std::string> expected;
};

void PrintTo(const reading_case& c, std::ostream* out) {
    *out << c.label;
}

class reading : public small_files, public ::testing::WithParamInterface<reading_case> {};

// No settings file comes near 64 KiB; anything larger is not one of ours.
const std::string at_limit(std::size_t{64} * 1024, ' ');

TEST_P(reading, returns_only_a_regular_file_within_the_limit_and_never_waits) {
    const fs::path path = folder / "preferences.json";
    GetParam().make(path, folder);

    auto outcome = std::async(std::launch::async, [&path] { return read_whole_file(path); });
    if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // A reader stuck on a FIFO: a writer coming and going releases it before the test fails.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        outcome.wait();
        FAIL() << GetParam().label << ": the read waited on what sits at the path";
    }
    const auto bytes = outcome.get();
    if (GetParam().expected) {
        ASSERT_TRUE(bytes) << GetParam().label << ": " << bytes.error();
        EXPECT_EQ(*bytes, *GetParam().expected) << GetParam().label;
    } else {
        EXPECT_FALSE(bytes) << GetParam().label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, reading,
    ::testing::Values(
        reading_case{"a small file", [](const fs::path& p, const fs::path&) { std::ofstream(p) << R"({"x":1})"; },
                     R"({"x":1})"},
        reading_case{"exactly the limit", [](const fs::path& p, const fs::path&) { std::ofstream(p) << at_limit; },
                     at_limit},
        reading_case{"one byte over the limit",
                     [](const fs::path& p, const fs::path&) { std::ofstream(p) << at_limit << ' '; }, std::nullopt},
        reading_case{"a link to a small file (kept working for linked dotfiles)",
                     [](const fs::path& p, const fs::path& f) {
                         std::ofstream(f / "elsewhere" / "real.json") << "[1,2]";
                         fs::create_symlink(f / "elsewhere" / "real.json", p);
                     },
                     "[1,2]"},
        reading_case{"a FIFO with no writer",
                     [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt},
        reading_case{"a directory", [](const fs::path& p, const fs::path&) { fs::create_directory(p); }, std::nullopt},
        reading_case{"a link to a device",
                     [](const fs::path& p, const fs::path&) { fs::create_symlink("/dev/null", p); }, std::nullopt},
        reading_case{"nothing there", [](const fs::path&, const fs::path&) {}, std::nullopt}));

struct stale_temporary_case {
    const char* label;
    std::function<void(const fs::path& temporary, const fs::path& outside)> make;
    bool saved; // whether the save goes through; it never touches `outside`
};

void PrintTo(const stale_temporary_case& c, std::ostream* out) {
    *out << c.label;
}

class replacing : public small_files, public ::testing::WithParamInterface<stale_temporary_case> {};

TEST_P(replacing, never_writes_through_what_sits_at_the_temporary_name) {
    const fs::path target = folder / "window-position.json";
    const fs::path temporary = folder / "window-position.tmp";
    const fs::path outside = folder / "elsewhere" / "victim";
    put(target, "old");
    GetParam().make(temporary, outside);
    const bool outside_existed = fs::exists(fs::symlink_status(outside));
    const std::string outside_before = outside_existed ? contents(outside) : "";

    const auto written = replace_file_atomically(target, temporary, R"({"x":1,"y":2})");

    EXPECT_EQ(written.has_value(), GetParam().saved) << GetParam().label;
    EXPECT_EQ(fs::exists(fs::symlink_status(outside)), outside_existed) << GetParam().label;
    if (outside_existed) {
        EXPECT_EQ(contents(outside), outside_before) << GetParam().label;
    }
    EXPECT_FALSE(fs::is_symlink(target)) << GetParam().label;
    if (GetParam().saved) {
        EXPECT_EQ(contents(target), R"({"x":1,"y":2})") << GetParam().label;
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << GetParam().label;
    } else {
        EXPECT_EQ(contents(target), "old") << GetParam().label;
        EXPECT_TRUE(written.error().starts_with("remove stale temporary file: ")) << written.error();
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, replacing,
    ::testing::Values(
        stale_temporary_case{"nothing there", [](const fs::path&, const fs::path&) {}, true},
        stale_temporary_case{"a file left by a crash, longer than the new content",
                             [](const fs::path& stale, const fs::path&) { put(stale, std::string(100, 'z')); }, true},
        stale_temporary_case{"a link to another file",
                             [](const fs::path& stale, const fs::path& other) {
                                 put(other, "someone else's");
                                 fs::create_symlink(other, stale);
                             },
                             true},
        stale_temporary_case{"a link to nowhere",
                             [](const fs::path& stale, const fs::path& other) { fs::create_symlink(other, stale); },
                             true},
        stale_temporary_case{"a folder with something in it",
                             [](const fs::path& stale, const fs::path&) { fs::create_directories(stale / "occupied"); },
                             false}));

TEST_F(small_files, a_failed_replacement_leaves_no_temporary_file) {
    // A folder at the target's name makes the rename fail after the temporary file is complete.
    const fs::path target = folder / "preferences.json";
    const fs::path temporary = folder / "preferences.tmp";
    fs::create_directories(target / "occupied");
    const auto written = replace_file_atomically(target, temporary, "{}");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("replace file: ")) << written.error();
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
}

} // namespace
} // namespace tovi
