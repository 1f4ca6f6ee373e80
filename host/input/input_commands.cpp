#include "input/input_commands.hpp"

#include "app/commands.hpp"
#include "input/input_controller.hpp"

namespace tovi {

void add_input_commands(command_table& table, app& application) {
    add_command(table, "start_input", command_thread::main, [&application](const command_call&) -> result<json> {
        const auto status = application.input.start_input(application.ui);
        if (!status) {
            return std::unexpected(status.error());
        }
        return json(to_string(*status));
    });
    add_command(table, "stop_input", command_thread::main, [&application](const command_call&) -> result<json> {
        if (auto stopped = application.input.stop_input(application.ui); !stopped) {
            return std::unexpected(std::move(stopped.error()));
        }
        return json(nullptr);
    });
    // Capture needs no permission on this desktop.
    add_command(table, "request_input_permission", command_thread::main,
                [](const command_call&) -> result<json> { return json(nullptr); });
}

} // namespace tovi
