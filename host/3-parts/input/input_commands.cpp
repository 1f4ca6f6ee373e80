#include "input/input_commands.hpp"

#include "base/commands.hpp"
#include "input/input_controller.hpp"

namespace tovi {

void add_input_commands(command_table& table, platform& ui, InputController& input) {
    add_command(table, "start_input", command_thread::main, [&ui, &input](const command_call&) -> result<json> {
        const auto status = input.start_input(ui);
        if (!status) {
            return std::unexpected(status.error());
        }
        return json(to_string(*status));
    });
    add_command(table, "stop_input", command_thread::main, [&ui, &input](const command_call&) -> result<json> {
        if (auto stopped = input.stop_input(ui); !stopped) {
            return std::unexpected(std::move(stopped.error()));
        }
        return json(nullptr);
    });
    // Capture needs no permission on this desktop.
    add_command(table, "request_input_permission", command_thread::main,
                [](const command_call&) -> result<json> { return json(nullptr); });
}

} // namespace tovi
