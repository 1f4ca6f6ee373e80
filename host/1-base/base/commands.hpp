#pragma once

#include "base/result.hpp"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tovi {

// The host's side of the page bridge: named commands, each run on the UI thread or a worker.
enum class command_thread { main, worker };

struct command_call {
    std::string_view window; // label of the calling window
    const json& args;        // always a JSON object
};

using command_handler = std::function<result<json>(const command_call&)>;

struct command {
    command_thread thread = command_thread::main;
    command_handler run;
};

using command_table = std::map<std::string, command, std::less<>>;

// The bridge's own wording for its refusals.
inline constexpr std::string_view foreign_page_error = "refused: the page is not one of Tovi's own";
inline constexpr std::string_view malformed_message_error = "malformed bridge message";
inline constexpr std::string_view listen_not_allowed_error = "not allowed: this window may not subscribe to events";
inline constexpr std::string_view drag_not_allowed_error = "not allowed: this window may not be dragged";
inline constexpr std::string_view command_not_allowed_error = "not allowed: this window may not use this command";

// The bridge's own wording for a name outside the command table.
[[nodiscard]] std::string unknown_command_error(std::string_view name);

// The bridge's own wording for an argument that is missing or malformed.
[[nodiscard]] std::string argument_error(std::string_view name, std::string_view why);

// The named member of a command's arguments with the JSON type expected, or the argument error.
[[nodiscard]] result<const json*> require_argument(const json& args, std::string_view name, json::value_t type);

// Adds a handler; a name registered twice keeps the first.
void add_command(command_table& table, std::string name, command_thread thread, command_handler run);

} // namespace tovi
