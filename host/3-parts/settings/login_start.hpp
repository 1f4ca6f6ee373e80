#pragma once

#include "platform/platform.hpp"

namespace tovi {

// Registers "get_autostart" and "set_autostart", for the settings window only. Both answer
// { "enabled": bool }: what the session's own record says, read back after any change.
void add_login_start_commands(command_table& table, platform& ui);

} // namespace tovi
