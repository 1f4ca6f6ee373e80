#pragma once

// Input capture on this desktop, behind the input Part's interface.

#include "input/input_source.hpp"

#include <memory>

namespace tovi {

class input_reader_choice;

// The desktop this process runs on: hookwise, its cursor sampler and the accessibility bus. On
// Wayland, capture goes through the input reader while `reader` wants it.
[[nodiscard]] std::shared_ptr<input_source> make_system_input_source(std::shared_ptr<input_reader_choice> reader = {});

// The accessibility-bus check of the focused element's role; "unknown" wherever the bus is absent.
[[nodiscard]] std::unique_ptr<secure_input_probe> make_accessibility_secure_input_probe();

} // namespace tovi
