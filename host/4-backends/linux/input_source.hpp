#pragma once

// Input capture on this desktop, behind the input Part's interface.

#include "input/input_source.hpp"

#include <memory>

namespace tovi {

// The desktop this process runs on: hookwise, its cursor sampler and the accessibility bus.
[[nodiscard]] std::shared_ptr<input_source> make_system_input_source();

// The accessibility-bus check of the focused element's role; "unknown" wherever the bus is absent.
[[nodiscard]] std::unique_ptr<secure_input_probe> make_accessibility_secure_input_probe();

} // namespace tovi
