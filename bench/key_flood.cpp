// A flood of keys, as a stuck key-repeat or a macro tool can send: 10,000 key events a second
// by XTest for a minute (or the seconds given as the first argument), the whole program
// in-process on the current display. Reports the resident memory of the program and of its
// web processes before and after, and whether any key is left shown once all are released.
// Ten seconds of ordinary typing come first, so the figure is what the flood adds.
// Run on a display: scripts/with-display.sh build/key_flood [seconds]

#include "app/startup.hpp"
#include "page_driver.hpp"
#include "program_run.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Resident set of one process in MiB, from its status file.
double resident_mib(const fs::path& status) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// The program's web processes: its descendants named by WebKit (in the sandbox they run below
// bubblewrap).
double web_resident_mib(const fs::path& parent = "/proc/self") {
    double total = 0;
    for (const auto& task : fs::directory_iterator(parent / "task")) {
        std::ifstream children(task.path() / "children");
        for (std::string child; children >> child;) {
            const fs::path proc = fs::path("/proc") / child;
            std::ifstream comm(proc / "comm");
            std::string name;
            std::getline(comm, name);
            if (name.starts_with("WebKitWeb")) total += resident_mib(proc / "status");
            total += web_resident_mib(proc);
        }
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const fs::path home = tovi::testing::consenting_data_home("tovi-key-flood");

    int result = 1;
    std::thread driver;
    const int status = tovi::run_tovi([&](tovi::gtk_platform& ui) {
        driver = std::thread([&] {
            Display* display = XOpenDisplay(nullptr);
            tovi::page_driver page(ui);
            if (display == nullptr || !page.wait_for("document.querySelector('.pet-scene canvas')") || !page.run(R"(
                    window.__flood = { taps: 0, last: null };
                    const tap = () => { window.__flood.taps += 1; };
                    await window.toviBridge.listen('tap:left', tap);
                    await window.toviBridge.listen('tap:right', tap);
                    await window.toviBridge.listen('props:state', (s) => { window.__flood.last = s; });
                    return true;)")) {
                std::fprintf(stderr, "the pet page did not start\n");
                ui.exit(1);
                return;
            }
            // Typed where the user works, not into the pet window: with the pointer on the pet and
            // no window manager the keys would go to the pet page itself.
            XTestFakeMotionEvent(display, -1, 1, 1, CurrentTime);
            XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(3s);
            std::array<KeyCode, 8> keys{};
            const std::array<KeySym, 8> symbols{XK_a, XK_s, XK_d, XK_f, XK_j, XK_k, XK_l, XK_semicolon};
            for (std::size_t i = 0; i < keys.size(); ++i)
                keys[i] = XKeysymToKeycode(display, symbols[i]);

            // Ten seconds of ordinary typing first: the first keys cost the page its paw
            // animations, key labels and compiled code once, which is not what a flood adds.
            const double web_idle = web_resident_mib();
            for (int i = 0; i < 80; ++i) {
                const KeyCode key = keys[static_cast<std::size_t>(i) % keys.size()];
                XTestFakeKeyEvent(display, key, True, CurrentTime);
                XFlush(display);
                std::this_thread::sleep_for(60ms);
                XTestFakeKeyEvent(display, key, False, CurrentTime);
                XFlush(display);
                std::this_thread::sleep_for(65ms);
            }
            std::this_thread::sleep_for(3s);
            const double host_before = resident_mib("/proc/self/status");
            const double web_before = web_resident_mib();
            // 50 events every 5 ms: 10,000 a second, each key pressed and released in turn.
            const auto start = std::chrono::steady_clock::now();
            auto next = start;
            long events = 0;
            // The web process's growth every ten seconds: a leak climbs in steps, a heap that
            // sizes itself to the load levels off.
            std::vector<double> web_during;
            auto sample_at = start + 10s;
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
                if (std::chrono::steady_clock::now() >= sample_at) {
                    web_during.push_back(web_resident_mib() - web_before);
                    sample_at += 10s;
                }
                for (int i = 0; i < 25; ++i) {
                    const KeyCode key = keys[static_cast<std::size_t>(events / 2) % keys.size()];
                    XTestFakeKeyEvent(display, key, True, CurrentTime);
                    XTestFakeKeyEvent(display, key, False, CurrentTime);
                    events += 2;
                }
                XFlush(display);
                next += 5ms;
                std::this_thread::sleep_until(next);
            }
            XSync(display, False);
            std::this_thread::sleep_for(3s);
            const double host_after = resident_mib("/proc/self/status");
            const double web_after = web_resident_mib();
            const auto seen = page.run("return window.__flood;");
            // And once the page has been idle a while, its collector has had its turn.
            std::this_thread::sleep_for(20s);
            const double web_rested = web_resident_mib();
            if (std::getenv("KEY_FLOOD_MAPS") != nullptr) {
                std::system(("awk '/^[0-9a-f]+-/{m=$0} /^Rss/{ if ($2 > 10000) print $2, m }' /proc/" +
                             std::to_string(::getpid()) + "/smaps")
                                .c_str());
            }
            XCloseDisplay(display);

            const double sent_rate = static_cast<double>(events) / seconds;
            std::printf("flood: %ld key events in %d s (%.0f/s)\n", events, seconds, sent_rate);
            std::printf("web process RSS at rest %.1f MiB, after 10 s of typing 8 keys/s %+.1f\n", web_idle,
                        web_before - web_idle);
            std::printf("host RSS:        %.1f -> %.1f MiB (%+.1f)\n", host_before, host_after,
                        host_after - host_before);
            std::printf("web process RSS: %.1f -> %.1f MiB (%+.1f), 20 s later %+.1f\n", web_before, web_after,
                        web_after - web_before, web_rested - web_before);
            std::printf("web process growth every 10 s of the flood:");
            for (const double grown : web_during)
                std::printf(" %+.1f", grown);
            std::printf(" MiB\n");
            if (seen && seen->is_object()) {
                const auto& last = (*seen)["last"];
                const bool clear = last.is_object() && last["keys"].empty();
                std::printf("taps the page handled: %s; keys shown after the flood: %s\n",
                            (*seen)["taps"].dump().c_str(), last.is_object() ? last["keys"].dump().c_str() : "?");
                result = clear ? 0 : 2;
            }
            ui.exit(0);
        });
    });
    driver.join();
    fs::remove_all(home);
    return status == 0 ? result : 1;
}
