// From a key injected into the X server to "tap:*" handed to the platform: the
// raw-event capture, the hook callback and the tap relay thread together. Needs
// an X display with XTest. The X libraries are opened at run time, so this
// benchmark links nothing beyond the host's own libraries.

#include "fake_platform.hpp"
#include "input/input_controller.hpp"
#include "linux/input_source.hpp"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

struct x_test {
    using open_display_fn = void* (*)(const char*);
    using close_display_fn = int (*)(void*);
    using string_to_keysym_fn = unsigned long (*)(const char*);
    using keysym_to_keycode_fn = unsigned char (*)(void*, unsigned long);
    using flush_fn = int (*)(void*);
    using fake_key_fn = int (*)(void*, unsigned int, int, unsigned long);

    bool load() {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (x11 == nullptr || xtst == nullptr) {
            return false;
        }
        open_display = reinterpret_cast<open_display_fn>(dlsym(x11, "XOpenDisplay"));
        close_display = reinterpret_cast<close_display_fn>(dlsym(x11, "XCloseDisplay"));
        string_to_keysym = reinterpret_cast<string_to_keysym_fn>(dlsym(x11, "XStringToKeysym"));
        keysym_to_keycode = reinterpret_cast<keysym_to_keycode_fn>(dlsym(x11, "XKeysymToKeycode"));
        flush = reinterpret_cast<flush_fn>(dlsym(x11, "XFlush"));
        fake_key = reinterpret_cast<fake_key_fn>(dlsym(xtst, "XTestFakeKeyEvent"));
        return open_display && close_display && string_to_keysym && keysym_to_keycode && flush && fake_key;
    }

    open_display_fn open_display = nullptr;
    close_display_fn close_display = nullptr;
    string_to_keysym_fn string_to_keysym = nullptr;
    keysym_to_keycode_fn keysym_to_keycode = nullptr;
    flush_fn flush = nullptr;
    fake_key_fn fake_key = nullptr;
};

void xtest_key_to_tap(benchmark::State& state) {
    x_test x;
    void* display = x.load() ? x.open_display(nullptr) : nullptr;
    if (display == nullptr) {
        state.SkipWithError("needs an X display with XTest");
        return;
    }
    tovi::testing::fake_platform ui;
    tovi::window_properties pet;
    pet.label = "pet";
    (void)ui.create_window(pet);
    tovi::InputController controller(tovi::Preferences{}, tovi::make_system_input_source());
    tovi::Preferences preferences;
    preferences.highlight_consent = true;
    (void)controller.replace_preferences(preferences);
    if (const auto status = controller.start_input(ui); !status || *status != tovi::InputStatus::Listening) {
        state.SkipWithError("capture did not start");
        return;
    }
    // Home has no code name: a tap and nothing else, so each press yields exactly one event.
    const unsigned int keycode = x.keysym_to_keycode(display, x.string_to_keysym("Home"));

    std::vector<double> samples;
    for (auto _ : state) {
        ui.clear_events();
        const auto start = clock_type::now();
        x.fake_key(display, keycode, 1, 0);
        x.flush(display);
        while (ui.events_to("pet").empty() && clock_type::now() - start < 1s) {
        }
        const auto elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(elapsed);
        samples.push_back(elapsed);
        x.fake_key(display, keycode, 0, 0);
        x.flush(display);
        std::this_thread::sleep_for(2ms);
    }
    (void)controller.stop_input(ui);
    x.close_display(display);

    std::ranges::sort(samples);
    if (!samples.empty()) {
        state.counters["p50_us"] = samples[samples.size() / 2] * 1e6;
        state.counters["p99_us"] = samples[samples.size() * 99 / 100] * 1e6;
    }
}

BENCHMARK(xtest_key_to_tap)->UseManualTime()->Iterations(2000);

} // namespace

BENCHMARK_MAIN();
