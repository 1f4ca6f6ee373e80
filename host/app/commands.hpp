#pragma once

#include "platform/platform.hpp"

#include <string>
#include <string_view>

namespace tovi {

// The bridge's own wording for a name outside the command table.
[[nodiscard]] std::string unknown_command_error(std::string_view name);

// The bridge's own wording for an argument that is missing or malformed.
[[nodiscard]] std::string argument_error(std::string_view name, std::string_view why);

// The named member of a command's arguments with the JSON type expected, or the argument error.
[[nodiscard]] result<const json*> require_argument(const json& args, std::string_view name, json::value_t type);

// Adds a handler; a name registered twice keeps the first.
void add_command(command_table& table, std::string name, command_thread thread, command_handler run);

} // namespace tovi
