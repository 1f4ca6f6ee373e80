// From an input_event record written into a device node to the hook callback, through
// the evdev capture's own thread: poll, read, translation and the callback. The node is a
// FIFO in a temporary directory, so no device or permission is needed; the kernel's own
// path to the node is not part of the figure. Also: how long stop() takes.

#include "evdev/evdev.hpp"
#include <hookwise/hookwise.hpp>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// A device directory holding one FIFO keyboard, removed at the end.
class fifo_keyboard {
public:
    fifo_keyboard() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hookwise-bench-XXXXXX").string();
        m_ok = ::mkdtemp(pattern.data()) != nullptr;
        m_path = pattern;
        const auto node = m_path / "event0";
        m_ok = m_ok && ::mkfifo(node.c_str(), 0600) == 0;
        m_writer = m_ok ? ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
        m_ok = m_ok && m_writer >= 0;
    }
    fifo_keyboard(const fifo_keyboard&) = delete;
    fifo_keyboard& operator=(const fifo_keyboard&) = delete;
    ~fifo_keyboard() {
        if (m_writer >= 0) {
            ::close(m_writer);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    bool ok() const { return m_ok; }

    hookwise::detail::evdev_start options() const {
        hookwise::detail::evdev_start options;
        options.devices.directory = m_path;
        options.devices.query.capabilities_of = [](int, std::string_view) {
            hookwise::detail::evdev::capabilities caps;
            for (unsigned code = KEY_ESC; code <= KEY_F24; ++code) {
                caps.keys.set(code);
            }
            return std::optional(caps);
        };
        options.devices.query.keys_down = [](int, std::string_view) {
            return std::optional<hookwise::detail::evdev::key_state>();
        };
        return options;
    }

    bool send(std::uint16_t code, std::int32_t value) const {
        std::array<input_event, 2> records{};
        records[0].type = EV_KEY;
        records[0].code = code;
        records[0].value = value;
        records[1].type = EV_SYN;
        records[1].code = SYN_REPORT;
        return ::write(m_writer, records.data(), sizeof records) == static_cast<ssize_t>(sizeof records);
    }

private:
    std::filesystem::path m_path;
    int m_writer = -1;
    bool m_ok = false;
};

// The callback's own clock reading, so the waiter's wake-up is not part of the figure.
struct callback_clock {
    std::atomic<std::uint64_t> calls{0};
    std::atomic<clock_type::rep> last{0};

    hookwise::HookCallback callback() {
        return std::make_shared<const std::function<void(const hookwise::HookEvent&)>>(
            [this](const hookwise::HookEvent&) {
                last.store(clock_type::now().time_since_epoch().count(), std::memory_order_relaxed);
                calls.fetch_add(1, std::memory_order_release);
            });
    }

    bool wait_for(std::uint64_t count) const {
        const auto deadline = clock_type::now() + 1s;
        while (calls.load(std::memory_order_acquire) < count) {
            if (clock_type::now() > deadline) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
};

void report_percentiles(benchmark::State& state, std::vector<double> samples) {
    std::ranges::sort(samples);
    if (!samples.empty()) {
        state.counters["p50_us"] = samples[samples.size() / 2] * 1e6;
        state.counters["p99_us"] = samples[samples.size() * 99 / 100] * 1e6;
    }
}

void evdev_record_to_callback(benchmark::State& state) {
    fifo_keyboard keyboard;
    if (!keyboard.ok()) {
        state.SkipWithError("cannot make a FIFO device");
        return;
    }
    callback_clock clock;
    auto handle = hookwise::detail::start_evdev_hooks(clock.callback(), keyboard.options());
    if (!handle) {
        state.SkipWithError("capture did not start");
        return;
    }
    std::vector<double> samples;
    std::uint64_t expected = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        if (!keyboard.send(KEY_A, 1) || !clock.wait_for(++expected)) {
            state.SkipWithError("no callback");
            return;
        }
        const auto elapsed =
            std::chrono::duration<double>(clock_type::duration(clock.last.load(std::memory_order_relaxed)) -
                                          start.time_since_epoch())
                .count();
        state.SetIterationTime(elapsed);
        samples.push_back(elapsed);
        // The release is not timed; it keeps the key's state as a real keyboard's would be.
        if (!keyboard.send(KEY_A, 0) || !clock.wait_for(++expected)) {
            state.SkipWithError("no callback");
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
    report_percentiles(state, std::move(samples));
}

void evdev_stop(benchmark::State& state) {
    fifo_keyboard keyboard;
    if (!keyboard.ok()) {
        state.SkipWithError("cannot make a FIFO device");
        return;
    }
    callback_clock clock;
    std::vector<double> samples;
    for (auto _ : state) {
        auto handle = hookwise::detail::start_evdev_hooks(clock.callback(), keyboard.options());
        if (!handle) {
            state.SkipWithError("capture did not start");
            return;
        }
        // A key heard first: the thread is then in its loop, so what is timed is the stop alone,
        // not the rest of a start (the session and the keymap are looked up on that thread).
        const std::uint64_t heard = clock.calls.load(std::memory_order_acquire);
        if (!keyboard.send(KEY_A, 1) || !keyboard.send(KEY_A, 0) || !clock.wait_for(heard + 2)) {
            state.SkipWithError("no callback");
            return;
        }
        const auto start = clock_type::now();
        handle->stop();
        const auto elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(elapsed);
        samples.push_back(elapsed);
    }
    report_percentiles(state, std::move(samples));
}

// Naming a key after the layout, as the capture does for every press and release: the lookup in
// the keymap's table and the XKB state following the group.
void layout_naming_press_release(benchmark::State& state) {
    hookwise::detail::evdev::key_naming naming(
        hookwise::detail::evdev::layout_source{false, false, {"us,fr", {}, "grp:alt_shift_toggle", {}}});
    constexpr std::array<unsigned, 6> typed{KEY_Q, KEY_W, KEY_1, KEY_M, KEY_SEMICOLON, KEY_SPACE};
    std::size_t i = 0;
    for (auto _ : state) {
        const unsigned code = typed[i++ % typed.size()];
        benchmark::DoNotOptimize(naming.press(code));
        benchmark::DoNotOptimize(naming.release(code));
    }
}

BENCHMARK(evdev_record_to_callback)->UseManualTime()->Iterations(2000);
BENCHMARK(layout_naming_press_release);
BENCHMARK(evdev_stop)->UseManualTime()->Iterations(200);

} // namespace

BENCHMARK_MAIN();
