#pragma once

#include "platform/platform.hpp"

namespace tovi {

class InputController;

// Registers "start_input", "stop_input" and "request_input_permission".
void add_input_commands(command_table& table, platform& ui, InputController& input);

} // namespace tovi
