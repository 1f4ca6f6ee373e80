#pragma once

#include "gtk/gtk_platform.hpp"

#include <functional>

namespace tovi {

// Runs Tovi until it ends and returns the exit status. `before_loop`, when given, sees the
// started platform with every command in place, just before the event loop runs (for tests).
int run_tovi(const std::function<void(gtk_platform&)>& before_loop = {});

} // namespace tovi
