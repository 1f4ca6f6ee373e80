// The two small-file primitives the settings and the pet's position go through: reading refuses
// what cannot be one of our files without waiting on it, and writing never goes through whatever
// sits at the temporary name.

#include "base/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <vector>

namespace tovi {
namespace {

namespace fs = std::filesystem;

// A case's label as a test name: letters and digits kept, anything else an underscore.
std::string case_name(std::string_view label) {
    std::string name;
    for (const char c : label) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

void put(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Skips the calling test where no symbolic link can be made: GCC's library has none on Windows,
// Wine has none, and Windows grants them only to administrators and in developer mode.
void link_or_skip(const fs::path& target, const fs::path& link) {
    std::error_code error;
    fs::create_symlink(target, link, error);
    if (error || !fs::is_symlink(fs::symlink_status(link))) {
        GTEST_SKIP() << "no symbolic links here" << (error ? ": " + error.message() : std::string{});
    }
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
    if (IsSkipped()) return;

    auto outcome = std::async(std::launch::async, [&path] { return read_whole_file(path); });
    if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
#ifndef _WIN32
        // A reader stuck on a FIFO: a writer coming and going releases it before the test fails.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
#endif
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

std::vector<reading_case> reading_cases() {
    std::vector<reading_case> cases{
        {"a small file", [](const fs::path& p, const fs::path&) { std::ofstream(p) << R"({"x":1})"; }, R"({"x":1})"},
        {"exactly the limit", [](const fs::path& p, const fs::path&) { std::ofstream(p) << at_limit; }, at_limit},
        {"one byte over the limit", [](const fs::path& p, const fs::path&) { std::ofstream(p) << at_limit << ' '; },
         std::nullopt},
        {"a link to a small file (kept working for linked dotfiles)",
         [](const fs::path& p, const fs::path& f) {
             std::ofstream(f / "elsewhere" / "real.json") << "[1,2]";
             link_or_skip(f / "elsewhere" / "real.json", p);
         },
         "[1,2]"},
        {"a directory", [](const fs::path& p, const fs::path&) { fs::create_directory(p); }, std::nullopt},
        {"nothing there", [](const fs::path&, const fs::path&) {}, std::nullopt},
    };
#ifndef _WIN32
    // Only POSIX systems put a FIFO or a device node at a path in an ordinary folder.
    cases.push_back({"a FIFO with no writer",
                     [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                     std::nullopt});
    cases.push_back(
        {"a link to a device", [](const fs::path& p, const fs::path&) { link_or_skip("/dev/null", p); }, std::nullopt});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(cases, reading, ::testing::ValuesIn(reading_cases()),
                         [](const auto& test) { return case_name(test.param.label); });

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
    if (IsSkipped()) return;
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
                                 link_or_skip(other, stale);
                             },
                             true},
        stale_temporary_case{"a link to nowhere",
                             [](const fs::path& stale, const fs::path& other) { link_or_skip(other, stale); }, true},
        stale_temporary_case{"a folder with something in it",
                             [](const fs::path& stale, const fs::path&) { fs::create_directories(stale / "occupied"); },
                             false}),
    [](const auto& test) { return case_name(test.param.label); });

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

TEST_F(small_files, a_target_another_program_reads_is_replaced_whole_or_kept_whole) {
    const fs::path target = folder / "preferences.json";
    const fs::path temporary = folder / "preferences.tmp";
    put(target, "old");
    // Opened the way most programs open a file (a scanner, an editor): on Windows that forbids
    // replacing it until they close it, and the save must then fail without harm.
    std::ifstream reader(target, std::ios::binary);
    ASSERT_TRUE(reader.is_open());

    const auto written = replace_file_atomically(target, temporary, "new");
    reader.close();

#ifdef _WIN32
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("replace file: ")) << written.error();
    EXPECT_EQ(contents(target), "old");
#else
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(contents(target), "new");
#endif
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
}

} // namespace
} // namespace tovi
