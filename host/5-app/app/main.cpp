#include "app/startup.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The host and the web processes hold the names of keys just pressed; a crash must not write them
// to disk. The limit is set before any thread or process exists, so every web process WebKit starts
// inherits it, and the hard limit too is zero so that none of them can raise it again. Dumpability
// (PR_SET_DUMPABLE) is left alone: it is reset by exec, so it would not reach the web processes, and
// it would keep the user's own debugger and memory readings (bench/) away from the host.
void forbid_core_dumps() {
    const rlimit none{.rlim_cur = 0, .rlim_max = 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) {
        std::perror("Tovi: setrlimit(RLIMIT_CORE)");
    }
}

// Where WebGL is drawn on the CPU, Mesa's rasteriser starts a thread per processor and hands every
// frame's tiles out to all of them. The pet's canvas is a few hundred pixels square: waking a dozen
// threads for it costs more than the drawing, so on a many-core machine a resting frame cost half as
// much again and a typing frame twice as much as with one thread. Set here, before GTK or WebKit
// start a thread, so that every web process inherits it; GPU drivers ignore it, and a choice the
// user made in the environment stands.
void keep_software_rasteriser_to_one_thread() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread exists yet.
    if (::setenv("LP_NUM_THREADS", "1", 0) != 0) {
        std::perror("Tovi: setenv(LP_NUM_THREADS)");
    }
}

} // namespace

int main() {
    forbid_core_dumps();
    keep_software_rasteriser_to_one_thread();
    return tovi::run_tovi();
}
