// The replacement's system calls, watched one by one: a crash-safe save depends on their order,
// which a test on the files alone cannot see (a missing flush changes nothing until a power cut),
// and on each failure being reported while the old file stays whole.

#include "base/atomic_file_posix.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tovi {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Passes every call on to the system and logs it as "<call> <file>", the file named by its last
// component ("folder" for the target's folder); the call a test names instead fails once with
// the test's errno, without reaching the system (a close still closes, as Linux always does).
class recording_calls final : public file_calls {
public:
    explicit recording_calls(fs::path folder) : m_folder(std::move(folder)) {}

    std::vector<std::string> log;
    std::vector<int> still_open() const {
        std::vector<int> fds;
        for (const auto& entry : m_open) {
            fds.push_back(entry.first);
        }
        return fds;
    }

    void fail(std::string call, int error) {
        m_failing = std::move(call);
        m_error = error;
    }

    int unlink(const char* path) override {
        if (failing("unlink " + name_of(path))) return -1;
        return file_calls::unlink(path);
    }
    int open(const char* path, int flags, mode_t mode) override {
        const std::string name = name_of(path);
        if (failing("open " + name)) return -1;
        const int fd = file_calls::open(path, flags, mode);
        if (fd >= 0) m_open[fd] = name;
        return fd;
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (failing("write " + m_open.at(fd))) return -1;
        return file_calls::write(fd, data, size);
    }
    int fsync(int fd) override {
        if (failing("fsync " + m_open.at(fd))) return -1;
        return file_calls::fsync(fd);
    }
    int close(int fd) override {
        const bool fails = failing("close " + m_open.at(fd));
        m_open.erase(fd);
        const int closed = file_calls::close(fd);
        if (fails) {
            errno = m_error;
            return -1;
        }
        return closed;
    }
    int rename(const char* from, const char* to) override {
        if (failing("rename " + name_of(from) + " " + name_of(to))) return -1;
        return file_calls::rename(from, to);
    }

private:
    std::string name_of(const fs::path& path) const { return path == m_folder ? "folder" : path.filename().string(); }

    bool failing(std::string call) {
        const bool fails = m_failing && *m_failing == call;
        log.push_back(std::move(call));
        if (fails) {
            m_failing.reset();
            errno = m_error;
        }
        return fails;
    }

    fs::path m_folder;
    std::map<int, std::string> m_open;
    std::optional<std::string> m_failing;
    int m_error = 0;
};

class replacement_steps : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(target, std::ios::binary) << "old";
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder = fs::temp_directory_path() / ("tovi-steps-" + std::to_string(::getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path target = folder / "preferences.json";
    fs::path temporary = folder / "preferences.tmp";
    recording_calls calls{folder};
};

TEST_F(replacement_steps, the_data_is_on_the_disk_before_the_rename_and_the_rename_before_success) {
    const auto written = replace_file_atomically(calls, target, temporary, R"({"volume":0.5})");
    ASSERT_TRUE(written) << written.error();

    // The calls that decide what a power cut leaves; several writes in a row count as one.
    std::vector<std::string> durability;
    for (const auto& call : calls.log) {
        const bool counts = call.starts_with("write ") || call.starts_with("fsync ") || call.starts_with("rename ");
        if (counts && (durability.empty() || durability.back() != call)) durability.push_back(call);
    }
    EXPECT_EQ(durability, (std::vector<std::string>{"write preferences.tmp", "fsync preferences.tmp",
                                                    "rename preferences.tmp preferences.json", "fsync folder"}));
    EXPECT_EQ(contents(target), R"({"volume":0.5})");
    EXPECT_EQ(calls.still_open(), std::vector<int>{});
}

struct step_case {
    const char* label;
    const char* call; // fails once
    int error;
    const char* reported; // the step the error names; nullptr: the save succeeds all the same
};

void PrintTo(const step_case& c, std::ostream* out) {
    *out << c.label << " (" << c.call << " fails: " << std::generic_category().message(c.error) << ")";
}

class failing_step : public replacement_steps, public ::testing::WithParamInterface<step_case> {};

TEST_P(failing_step, is_reported_by_its_step_and_keeps_the_old_file_whole) {
    const auto& c = GetParam();
    calls.fail(c.call, c.error);

    const auto written = replace_file_atomically(calls, target, temporary, "new");

    ASSERT_TRUE(std::ranges::find(calls.log, c.call) != calls.log.end()) << c.call << " was never made";
    if (c.reported != nullptr) {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error(), std::string{c.reported} + ": " + std::generic_category().message(c.error));
        EXPECT_EQ(contents(target), "old");
    } else {
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(contents(target), "new");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    EXPECT_EQ(calls.still_open(), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(
    steps, failing_step,
    ::testing::Values(step_case{"remove_stale", "unlink preferences.tmp", EACCES, "remove stale temporary file"},
                      step_case{"create", "open preferences.tmp", ENOSPC, "create temporary file"},
                      step_case{"write", "write preferences.tmp", ENOSPC, "write temporary file"},
                      // A signal arriving during the write costs nothing but a second try.
                      step_case{"write_interrupted", "write preferences.tmp", EINTR, nullptr},
                      step_case{"flush", "fsync preferences.tmp", EIO, "flush temporary file"},
                      // Delayed write errors of NFS and full quotas show up only at close.
                      step_case{"close", "close preferences.tmp", EDQUOT, "close temporary file"},
                      step_case{"rename", "rename preferences.tmp preferences.json", EACCES, "replace file"},
                      // The file already holds the new content: only the rename's durability is lost.
                      step_case{"open_folder", "open folder", EACCES, nullptr},
                      step_case{"flush_folder", "fsync folder", EIO, nullptr}),
    [](const auto& test) { return std::string{test.param.label}; });

} // namespace
} // namespace tovi
