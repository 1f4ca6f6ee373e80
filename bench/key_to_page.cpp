// From a key injected into the X server to the pet page handling its tap: the
// whole program in-process, on the current display, with the cat at rest
// between keys. The page stamps each "tap:*" it receives with its own clock
// (time origin plus `performance.now()`), which counts from the same wall
// clock as the injection stamp. Reports the median and p99 in milliseconds.
// Run on a display: scripts/with-display.sh build/key_to_page

#include "app/startup.hpp"
#include "page_driver.hpp"
#include "program_run.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int default_keys = 300;
// Longer than the 2.5 s after which the cat counts as quiet again.
constexpr auto spacing = 3s;

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_keys;
    const fs::path home = tovi::testing::consenting_data_home("tovi-key-bench");

    std::vector<double> latencies;
    std::thread driver;
    const int status = tovi::run_tovi([&](tovi::gtk_platform& ui) {
        driver = std::thread([&] {
            Display* display = XOpenDisplay(nullptr);
            tovi::page_driver page(ui);
            if (display == nullptr || !page.wait_for("document.querySelector('.pet-scene canvas')") || !page.run(R"(
                    window.__taps = [];
                    const stamp = () => window.__taps.push(performance.timeOrigin + performance.now());
                    await window.toviBridge.listen('tap:left', stamp);
                    await window.toviBridge.listen('tap:right', stamp);
                    return true;)")) {
                std::fprintf(stderr, "the pet page did not start\n");
                ui.exit(1);
                return;
            }
            // Home has no key on the miniature keyboard: one tap and nothing else per press.
            const KeyCode home_key = XKeysymToKeycode(display, XK_Home);
            std::vector<double> sent;
            std::this_thread::sleep_for(spacing);
            for (int i = 0; i < keys; ++i) {
                sent.push_back(wall_ms());
                XTestFakeKeyEvent(display, home_key, True, CurrentTime);
                XFlush(display);
                std::this_thread::sleep_for(30ms);
                XTestFakeKeyEvent(display, home_key, False, CurrentTime);
                XFlush(display);
                std::this_thread::sleep_for(spacing);
            }
            auto taps = page.run("return window.__taps;");
            if (taps && taps->size() == sent.size()) {
                for (std::size_t i = 0; i < sent.size(); ++i)
                    latencies.push_back((*taps)[i].get<double>() - sent[i]);
            } else {
                std::fprintf(stderr, "expected %zu taps in the page, saw %s\n", sent.size(),
                             taps ? std::to_string(taps->size()).c_str() : taps.error().c_str());
            }
            XCloseDisplay(display);
            ui.exit(0);
        });
    });
    driver.join();
    fs::remove_all(home);
    if (status != 0 || latencies.empty()) return 1;
    std::printf("key -> tap handled in the page, cat at rest, %zu keys: median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99),
                *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
