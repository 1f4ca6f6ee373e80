#pragma once

#include "app/app.hpp"

namespace tovi {

// Registers "start_input", "stop_input" and "request_input_permission".
void add_input_commands(command_table& table, app& application);

} // namespace tovi
