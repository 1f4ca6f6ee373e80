// The hook callback runs inside the desktop's own input path for every key and
// button event, so its latency per call matters, not only its mean: each case
// reports the median and the 99th percentile of single calls.

#include "fake_input_source.hpp"
#include "fake_platform.hpp"
#include "input/input_controller.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using hookwise::HookEvent;
using hookwise::HookEventKind;
using hookwise::Key;
using hookwise::MouseButton;

struct capture {
    capture() {
        tovi::window_properties pet;
        pet.label = "pet";
        (void)ui.create_window(pet);
        tovi::Preferences preferences;
        preferences.highlight_consent = true;
        (void)controller.replace_preferences(preferences);
        (void)controller.start_input(ui);
        callback = source->callback();
    }
    ~capture() { (void)controller.stop_input(ui); }

    tovi::testing::fake_platform ui;
    std::shared_ptr<tovi::testing::fake_input_source> source = std::make_shared<tovi::testing::fake_input_source>();
    tovi::InputController controller{tovi::Preferences{}, source};
    hookwise::HookCallback callback;
};

// Calls the callback with the events in turn, timing each call on its own.
void run_events(benchmark::State& state, const std::vector<HookEvent>& events) {
    capture c;
    std::vector<double> samples;
    samples.reserve(1 << 20);
    std::size_t next = 0;
    for (auto _ : state) {
        const HookEvent& event = events[next];
        next = (next + 1) % events.size();
        const auto start = clock_type::now();
        (*c.callback)(event);
        const auto elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(elapsed);
        if (samples.size() < samples.capacity()) {
            samples.push_back(elapsed);
        }
        // The recording platform keeps every event; empty it now and then, outside the timing.
        if (next == 0 && samples.size() % 4096 < events.size()) {
            c.ui.clear_events();
        }
    }
    std::ranges::sort(samples);
    if (!samples.empty()) {
        state.counters["p50_ns"] = samples[samples.size() / 2] * 1e9;
        state.counters["p99_ns"] = samples[samples.size() * 99 / 100] * 1e9;
    }
}

HookEvent key(HookEventKind kind, hookwise::KeyId id) {
    return HookEvent{clock_type::now(), kind, MouseButton::Left, id};
}

HookEvent button(HookEventKind kind, MouseButton b) {
    return HookEvent{clock_type::now(), kind, b, Key::KeyA};
}

// Typing: every press and release changes the held keys and sends a snapshot.
void typing(benchmark::State& state) {
    run_events(state, {key(HookEventKind::KeyPress, Key::KeyA), key(HookEventKind::KeyRelease, Key::KeyA),
                       key(HookEventKind::KeyPress, Key::KeyJ), key(HookEventKind::KeyRelease, Key::KeyJ)});
}

// A held key repeating: a tap each time, nothing else changes.
void auto_repeat(benchmark::State& state) {
    run_events(state, {key(HookEventKind::KeyPress, Key::KeyJ)});
}

// A key without a code name: tap only.
void unnamed_key(benchmark::State& state) {
    run_events(state, {key(HookEventKind::KeyPress, Key::Home), key(HookEventKind::KeyRelease, Key::Home)});
}

void clicking(benchmark::State& state) {
    run_events(state, {button(HookEventKind::ButtonPress, MouseButton::Left),
                       button(HookEventKind::ButtonRelease, MouseButton::Left)});
}

BENCHMARK(typing)->UseManualTime();
BENCHMARK(auto_repeat)->UseManualTime();
BENCHMARK(unnamed_key)->UseManualTime();
BENCHMARK(clicking)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
