#include "evdev/evdev.hpp"
#include "stand_in_reader.hpp"
#include <hookwise/hookwise.hpp>
#include <hookwise/reader_record.h>

#include <gtest/gtest.h>

#include <linux/input.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace hookwise {
namespace {

using namespace std::chrono_literals;

std::string describe(const HookEvent& event) {
    const auto* key = std::get_if<Key>(&event.key);
    const std::string name = key != nullptr ? std::string(key_name(*key))
                                            : "OtherKey(" + std::to_string(std::get<OtherKey>(event.key).code) + ")";
    constexpr const char* buttons[] = {"Left", "Right", "Middle"};
    switch (event.kind) {
    case HookEventKind::KeyPress:
        return "press " + name;
    case HookEventKind::KeyRelease:
        return "release " + name;
    case HookEventKind::ButtonPress:
        return std::string("press button ") + buttons[static_cast<int>(event.button)];
    case HookEventKind::ButtonRelease:
        return std::string("release button ") + buttons[static_cast<int>(event.button)];
    }
    return "?";
}

class recorder {
public:
    HookCallback callback() {
        auto made = std::make_shared<const std::function<void(const HookEvent&)>>([this](const HookEvent& event) {
            {
                const std::lock_guard lock(m_mutex);
                m_lines.push_back(describe(event));
            }
            m_changed.notify_all();
        });
        m_callback = made;
        return made;
    }
    std::vector<std::string> take(std::size_t count, std::chrono::milliseconds timeout = 3000ms) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_lines.size() >= count; });
        return std::exchange(m_lines, {});
    }
    // The hook thread lets go of the callback when it ends.
    bool released_within(std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_callback.expired() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return m_callback.expired();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::weak_ptr<const std::function<void(const HookEvent&)>> m_callback;
};

using test::reader_part;
using test::stand_in_reader;

tovi_input_record rec(std::uint32_t device, std::uint8_t kind, std::uint16_t code = 0, std::int32_t value = 0,
                      std::uint8_t flags = 0) {
    return test::record(device, kind, code, value, flags);
}

std::vector<tovi_input_record> tap(std::uint32_t device, std::uint16_t code) {
    return {rec(device, EV_KEY, code, 1), rec(device, EV_SYN, SYN_REPORT), rec(device, EV_KEY, code, 0),
            rec(device, EV_SYN, SYN_REPORT)};
}

// A stand-in reader that writes the records at once, then waits for the end of its input (or ends).
ReaderCommand fake_reader(const std::vector<std::vector<tovi_input_record>>& parts, bool stays = true) {
    stand_in_reader reader;
    for (const auto& part : parts) {
        reader.parts.push_back(reader_part{part, {}});
    }
    reader.stays = stays;
    return reader.command();
}

std::expected<HookHandle, StartError> start_with(recorder& events, const ReaderCommand& command) {
    detail::evdev_start options;
    options.layout = detail::evdev::layout_source{false, false, {"us", {}, {}, {}}};
    options.follow_session = false;
    return detail::start_reader_hooks(events.callback(), command, std::move(options));
}

const auto added_keyboard = rec(1, TOVI_RECORD_ADDED, 0, 0, TOVI_ROLE_KEYBOARD);
const auto added_mouse = rec(2, TOVI_RECORD_ADDED, 0, 0, TOVI_ROLE_POINTER);
const auto ready = rec(0, TOVI_RECORD_READY, 0, 1);

// The reader's records mean for capture what the same records read from the nodes would: the
// devices' own keys, a repeat, buttons, the reader's word on the session, a drop mended from the
// keys it found down, a device gone with its key held.
TEST(reader_capture, records_become_the_events_of_direct_evdev) {
    recorder events;
    const auto command = fake_reader({
        {added_keyboard, added_mouse, ready},
        tap(1, KEY_Q),
        {rec(1, EV_KEY, KEY_W, 1), rec(1, EV_SYN, SYN_REPORT), rec(1, EV_KEY, KEY_W, 2), rec(1, EV_SYN, SYN_REPORT),
         rec(1, EV_KEY, KEY_W, 0), rec(1, EV_SYN, SYN_REPORT)},
        tap(2, BTN_LEFT),
        tap(9, KEY_X), // a device never added
        {rec(1, EV_KEY, KEY_S, 1), rec(1, EV_SYN, SYN_REPORT), rec(0, TOVI_RECORD_SESSION, 0, 0)},
        tap(1, KEY_E),
        {rec(0, TOVI_RECORD_SESSION, 0, 1)},
        {rec(1, EV_SYN, SYN_DROPPED), rec(1, EV_KEY, KEY_Z, 1), rec(1, TOVI_RECORD_DOWN, KEY_D, 1),
         rec(1, EV_SYN, SYN_REPORT)},
        {rec(1, TOVI_RECORD_REMOVED)},
    });
    auto handle = start_with(events, command);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;
    EXPECT_EQ(events.take(11), (std::vector<std::string>{
                                   "press KeyQ", "release KeyQ",               // a tap
                                   "press KeyW", "press KeyW", "release KeyW", // repeated once
                                   "press button Left", "release button Left", // the mouse
                                   "press KeyS", "release KeyS",               // up as the session goes
                                   "press KeyD",                               // down after the drop
                                   "release KeyD",                             // its device gone
                               }));
    EXPECT_EQ(events.take(1, 300ms), std::vector<std::string>{});
}

// The reader ends when capture stops, and capture ends when the reader does.
TEST(reader_capture, capture_and_reader_end_together) {
    recorder events;
    auto handle = start_with(events, fake_reader({{added_keyboard, ready}, tap(1, KEY_A)}, false));
    ASSERT_TRUE(handle.has_value()) << handle.error().text;
    EXPECT_EQ(events.take(2), (std::vector<std::string>{"press KeyA", "release KeyA"}));
    EXPECT_TRUE(events.released_within(3s)) << "capture went on after the reader ended";

    recorder stopped;
    auto running = start_with(stopped, fake_reader({{added_keyboard, ready}}));
    ASSERT_TRUE(running.has_value()) << running.error().text;
    const auto before = std::chrono::steady_clock::now();
    running->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_TRUE(stopped.released_within(0ms));
}

struct cursor_case {
    const char* label;
    std::vector<tovi_input_record> records; // of device 2, added by the case, before a key tap
    double x;
    double y;
};

void PrintTo(const cursor_case& param, std::ostream* out) {
    *out << param.label;
}

class reader_cursor : public testing::TestWithParam<cursor_case> {};

// A reader capture's sampler sums its pointers' motion as the direct cursor sums the devices':
// relative axes as they come, absolute ones scaled from the ranges the reader gave, by the motion
// between samples of one contact only.
TEST_P(reader_cursor, motion_records_move_the_sampled_cursor) {
    recorder events;
    auto records = GetParam().records;
    for (const auto& record : tap(1, KEY_A)) {
        records.push_back(record);
    }
    auto handle = start_with(events, fake_reader({{added_keyboard, ready}, records}));
    ASSERT_TRUE(handle.has_value()) << handle.error().text;
    auto sampler = cursor_sampler::open(*handle);
    ASSERT_TRUE(sampler.has_value()) << sampler.error();
    // The tap comes after the motion: once it is heard, the motion was read.
    ASSERT_EQ(events.take(2), (std::vector<std::string>{"press KeyA", "release KeyA"}));
    const auto position = sampler->position();
    ASSERT_TRUE(position.has_value());
    EXPECT_DOUBLE_EQ(position->x, GetParam().x);
    EXPECT_DOUBLE_EQ(position->y, GetParam().y);
}

constexpr std::uint8_t pointer = TOVI_ROLE_POINTER;

INSTANTIATE_TEST_SUITE_P(
    reader_capture, reader_cursor,
    testing::Values(cursor_case{"relative",
                                {added_mouse, rec(2, EV_REL, REL_X, 5), rec(2, EV_REL, REL_Y, -3),
                                 rec(2, EV_SYN, SYN_REPORT), rec(2, EV_REL, REL_X, 10), rec(2, EV_SYN, SYN_REPORT),
                                 rec(2, EV_REL, REL_WHEEL, 1), rec(2, EV_SYN, SYN_REPORT)},
                                15,
                                -3},
                    // X spans 0..960 and Y 0..480: a whole axis is about a screen's width, 1920.
                    cursor_case{"absolute_scaled_by_its_range",
                                {test::record(2, TOVI_RECORD_ADDED, 0, 0, pointer, 960),
                                 test::record(2, TOVI_RECORD_AXIS, ABS_Y, 0, 0, 480), rec(2, EV_ABS, ABS_X, 100),
                                 rec(2, EV_ABS, ABS_Y, 100), rec(2, EV_SYN, SYN_REPORT), rec(2, EV_ABS, ABS_X, 110),
                                 rec(2, EV_ABS, ABS_Y, 105), rec(2, EV_SYN, SYN_REPORT)},
                                20,
                                20},
                    // A finger lifted and put down elsewhere moves nothing; nor does a motion without a touch.
                    cursor_case{"touch_lifted_and_landing_elsewhere",
                                {test::record(2, TOVI_RECORD_ADDED, 0, 0, pointer, 1920),
                                 test::record(2, TOVI_RECORD_AXIS, ABS_Y, 0, 0, 1920), rec(2, EV_KEY, BTN_TOUCH, 1),
                                 rec(2, EV_ABS, ABS_X, 500), rec(2, EV_ABS, ABS_Y, 500), rec(2, EV_SYN, SYN_REPORT),
                                 rec(2, EV_ABS, ABS_X, 530), rec(2, EV_SYN, SYN_REPORT), rec(2, EV_KEY, BTN_TOUCH, 0),
                                 rec(2, EV_SYN, SYN_REPORT), rec(2, EV_ABS, ABS_Y, 900), rec(2, EV_SYN, SYN_REPORT),
                                 rec(2, EV_KEY, BTN_TOUCH, 1), rec(2, EV_ABS, ABS_X, 900), rec(2, EV_SYN, SYN_REPORT),
                                 rec(2, EV_ABS, ABS_X, 910), rec(2, EV_ABS, ABS_Y, 890), rec(2, EV_SYN, SYN_REPORT)},
                                40,
                                -10},
                    // The samples of the lost frames say nothing: motion is measured afresh after the drop.
                    cursor_case{"absolute_after_a_drop",
                                {added_mouse, rec(2, EV_ABS, ABS_X, 100), rec(2, EV_SYN, SYN_REPORT),
                                 rec(2, EV_ABS, ABS_X, 110), rec(2, EV_SYN, SYN_REPORT), rec(2, EV_SYN, SYN_DROPPED),
                                 rec(2, EV_ABS, ABS_X, 500), rec(2, EV_SYN, SYN_REPORT), rec(2, EV_ABS, ABS_X, 505),
                                 rec(2, EV_SYN, SYN_REPORT), rec(2, EV_ABS, ABS_X, 507), rec(2, EV_SYN, SYN_REPORT)},
                                12,
                                0}),
    [](const testing::TestParamInfo<cursor_case>& param) { return std::string(param.param.label); });

// Once the reader ends, or its capture is stopped, the sampler cannot read, as one on a display
// that closed; a stopped capture gives no sampler at all.
TEST(reader_capture, the_sampler_cannot_read_once_the_reader_ends) {
    recorder ended;
    auto handle = start_with(ended, fake_reader({{added_keyboard, added_mouse, ready}}, false));
    ASSERT_TRUE(handle.has_value()) << handle.error().text;
    auto sampler = cursor_sampler::open(*handle);
    ASSERT_TRUE(sampler.has_value()) << sampler.error();
    EXPECT_TRUE(ended.released_within(3s)) << "capture went on after the reader ended";
    EXPECT_FALSE(sampler->position().has_value());

    recorder stopped;
    auto running = start_with(stopped, fake_reader({{added_keyboard, added_mouse, ready}}));
    ASSERT_TRUE(running.has_value()) << running.error().text;
    auto live = cursor_sampler::open(*running);
    ASSERT_TRUE(live.has_value()) << live.error();
    const auto before = live->position();
    ASSERT_TRUE(before.has_value());
    EXPECT_DOUBLE_EQ(before->x, 0);
    running->stop();
    EXPECT_FALSE(live->position().has_value());
    EXPECT_FALSE(cursor_sampler::open(*running).has_value());
}

struct refusal_case {
    const char* label;
    ReaderCommand command;
    StartError::Kind kind;
};

class reader_refusal : public testing::TestWithParam<refusal_case> {};

TEST_P(reader_refusal, start_fails_with_the_reason) {
    recorder events;
    const auto started = start_with(events, GetParam().command);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind, GetParam().kind) << started.error().text;
}

INSTANTIATE_TEST_SUITE_P(
    reader_capture, reader_refusal,
    testing::Values(
        // pkexec ends with 126 when the user dismisses the dialog, 127 when not authorised.
        refusal_case{"refused", ReaderCommand{{"/bin/sh", "-c", "exit 127"}, 10s}, StartError::Kind::ReaderEnded},
        refusal_case{"ended_after_a_device", fake_reader({{added_keyboard}}, false), StartError::Kind::ReaderEnded},
        refusal_case{"no_keyboard", fake_reader({{added_mouse, rec(0, TOVI_RECORD_READY, 0, 0)}}),
                     StartError::Kind::NoReadableKeyboard},
        refusal_case{"not_installed", ReaderCommand{{"/nonexistent/tovi-input-reader"}, 10s}, StartError::Kind::Failed},
        refusal_case{"relative_path", ReaderCommand{{"pkexec"}, 10s}, StartError::Kind::Failed}),
    [](const testing::TestParamInfo<refusal_case>& param) { return std::string(param.param.label); });

// A stand-in reader that takes its time over the start, as one behind a password dialog does: it
// writes its pid to `pid_file`, the first records, the next `delay` later, and the last half a
// second after those; then waits for the end of its input.
ReaderCommand slow_reader(const std::string& pid_file, const std::vector<tovi_input_record>& first,
                          std::chrono::milliseconds delay, const std::vector<tovi_input_record>& then,
                          std::chrono::milliseconds consent_timeout = 10s,
                          const std::vector<tovi_input_record>& last = {}) {
    return stand_in_reader{{{first, {}}, {then, delay}, {last, 500ms}}, pid_file, true, consent_timeout}.command();
}

class temporary_file {
public:
    temporary_file() {
        std::string pattern = testing::TempDir() + "reader-pid-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
        }
        m_path = pattern;
    }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }
    // The pid the stand-in wrote, once it has.
    pid_t pid(std::chrono::milliseconds timeout = 3000ms) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::FILE* file = std::fopen(m_path.c_str(), "r")) {
                int pid = 0;
                const int read = std::fscanf(file, "%d", &pid);
                std::fclose(file);
                if (read == 1 && pid > 0) {
                    return pid;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    std::string m_path;
};

bool process_gone(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

detail::evdev_start test_layout() {
    detail::evdev_start options;
    options.layout = detail::evdev::layout_source{false, false, {"us", {}, {}, {}}};
    options.follow_session = false;
    return options;
}

// The wait for consent is the caller's own, on whatever thread it chooses: another thread goes on
// meanwhile; capture then starts from the session at once, with what the reader said before it was
// ready and what it wrote while the session waited, and goes on after the waiting thread ended.
TEST(reader_session, a_slow_start_blocks_only_its_own_thread_and_capture_starts_from_it) {
    const temporary_file pid_file;
    const auto command =
        slow_reader(pid_file.path(), {added_keyboard, rec(1, EV_KEY, KEY_Q, 1), rec(1, EV_SYN, SYN_REPORT)}, 1000ms,
                    {ready, rec(1, EV_KEY, KEY_Q, 0), rec(1, EV_SYN, SYN_REPORT), tap(1, KEY_W)[0], tap(1, KEY_W)[1],
                     tap(1, KEY_W)[2], tap(1, KEY_W)[3]},
                    10s, tap(1, KEY_E));
    const auto began = std::chrono::steady_clock::now();
    std::atomic<bool> spawned{false};
    std::expected<ReaderSession, StartError> session = std::unexpected(StartError{StartError::Kind::Failed, "unset"});
    std::thread spawner([&] {
        session = spawn_reader(command);
        spawned = true;
    });
    int ticks = 0;
    while (!spawned.load() && std::chrono::steady_clock::now() - began < 5s) {
        std::this_thread::sleep_for(10ms);
        ++ticks;
    }
    spawner.join();
    const auto waited = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(session.has_value()) << session.error().text;
    EXPECT_GE(waited, 900ms) << "the session came before the reader said it reads";
    EXPECT_GE(ticks, 50) << "the waiting thread held this one up";

    // Nothing is heard until capture starts; then it starts without another wait.
    std::this_thread::sleep_for(200ms);
    recorder events;
    const auto before_start = std::chrono::steady_clock::now();
    auto handle = detail::start_reader_hooks(events.callback(), std::move(*session), test_layout());
    ASSERT_TRUE(handle.has_value()) << handle.error().text;
    EXPECT_LT(std::chrono::steady_clock::now() - before_start, 500ms);
    EXPECT_EQ(events.take(6), (std::vector<std::string>{"press KeyQ", "release KeyQ", "press KeyW", "release KeyW",
                                                        "press KeyE", "release KeyE"}));

    const pid_t pid = pid_file.pid();
    handle->stop();
    EXPECT_TRUE(process_gone(pid)) << "the reader outlived its capture";
}

struct spawn_end_case {
    const char* label;
    std::chrono::milliseconds delay;                     // before the reader's word
    std::chrono::milliseconds consent_timeout;           // the spawn's own limit
    std::optional<std::chrono::milliseconds> stop_after; // 0: before the spawn
    bool succeeds;
    StartError::Kind kind;
};

class reader_spawn_end : public testing::TestWithParam<spawn_end_case> {};

// However the wait ends, early and without the session being used, the reader ends with it.
TEST_P(reader_spawn_end, the_reader_ends_with_the_wait_or_the_session) {
    const auto& param = GetParam();
    const temporary_file pid_file;
    const auto command = slow_reader(pid_file.path(), {added_keyboard}, param.delay, {ready}, param.consent_timeout);
    std::stop_source stop;
    std::thread stopper;
    if (param.stop_after == 0ms) {
        stop.request_stop();
    } else if (param.stop_after) {
        stopper = std::thread([&stop, after = *param.stop_after] {
            std::this_thread::sleep_for(after);
            stop.request_stop();
        });
    }
    const auto began = std::chrono::steady_clock::now();
    auto session = spawn_reader(command, stop.get_token());
    const auto waited = std::chrono::steady_clock::now() - began;
    if (stopper.joinable()) {
        stopper.join();
    }
    if (param.stop_after == 0ms) {
        ASSERT_FALSE(session.has_value());
        EXPECT_EQ(session.error().kind, param.kind) << session.error().text;
        EXPECT_EQ(pid_file.pid(300ms), -1) << "a reader started for a start already called off";
        return;
    }
    const pid_t pid = pid_file.pid();
    ASSERT_GT(pid, 0) << "the stand-in never ran";
    ASSERT_EQ(session.has_value(), param.succeeds) << (session ? "" : session.error().text);
    if (!session) {
        EXPECT_EQ(session.error().kind, param.kind) << session.error().text;
        EXPECT_LT(waited, param.delay) << "the wait went on to the reader's word";
        EXPECT_TRUE(process_gone(pid)) << "the reader outlived a failed start";
        return;
    }
    EXPECT_FALSE(process_gone(pid));
    { const auto dropped = std::move(*session); }
    EXPECT_TRUE(process_gone(pid)) << "the reader outlived its session";
    // A session moved from has no reader left to start from.
    recorder events;
    const auto started = start_hooks(events.callback(), std::move(*session));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind, StartError::Kind::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    reader_session, reader_spawn_end,
    testing::Values(spawn_end_case{"dropped_unused", 100ms, 10s, std::nullopt, true, StartError::Kind::Failed},
                    spawn_end_case{"consent_timed_out", 5000ms, 300ms, std::nullopt, false, StartError::Kind::Failed},
                    spawn_end_case{"called_off", 5000ms, 10s, 300ms, false, StartError::Kind::Failed},
                    spawn_end_case{"called_off_before_the_start", 5000ms, 10s, 0ms, false, StartError::Kind::Failed}),
    [](const testing::TestParamInfo<spawn_end_case>& param) { return std::string(param.param.label); });

// The real reader, run as root (as pkexec would) against the devices umockdev emulates, beside
// the fake logind of input-reader/tests/with-system-bus.sh: the names and order of the direct
// evdev test of the same devices, a dropped buffer mended included.
TEST(reader_kernel_devices, keys_and_buttons_of_emulated_devices_through_the_reader) {
    const char* reader = std::getenv("HOOKWISE_INPUT_READER");
    if (reader == nullptr || std::getenv("UMOCKDEV_DIR") == nullptr || ::geteuid() != 0) {
        GTEST_SKIP() << "runs as root under umockdev-run, beside a fake logind";
    }
    recorder events;
    auto handle = start_hooks(events.callback(), ReaderCommand{{"/usr/bin/env", "PKEXEC_UID=0", reader}, 10s});
    ASSERT_TRUE(handle.has_value()) << handle.error().text;
    std::vector<std::string> keys;
    std::vector<std::string> buttons;
    for (const auto& line : events.take(13)) {
        (line.find("button") == std::string::npos ? keys : buttons).push_back(line);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"press ShiftLeft", "press KeyH", "release KeyH", "release ShiftLeft",
                                              "press KeyI", "press KeyI", "release KeyI", "press OtherKey(121)",
                                              "release OtherKey(121)", "press KeyA", "release KeyA"}));
    EXPECT_EQ(buttons, (std::vector<std::string>{"press button Left", "release button Left"}));
}

} // namespace
} // namespace hookwise
