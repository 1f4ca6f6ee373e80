#include "app/startup.hpp"
#include "gtk/gtk_platform.hpp"

#include <sys/resource.h>

#include <cstdio>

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

} // namespace

int main() {
    forbid_core_dumps();
    tovi::gtk_platform::choose_drawing_path();
    return tovi::run_tovi();
}
