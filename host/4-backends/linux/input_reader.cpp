#include "linux/input_reader.hpp"

#include "input/input_controller.hpp"

#include <unistd.h>

#include <string>

namespace tovi {

std::string_view input_reader_unavailable_reason() {
    if (::access(std::string(pkexec_path).c_str(), X_OK) != 0) {
        return "noPkexec";
    }
    if (::access(std::string(input_reader_path).c_str(), X_OK) != 0 ||
        ::access(std::string(input_reader_policy).c_str(), R_OK) != 0) {
        return "notInstalled";
    }
    return "";
}

void add_input_reader_commands(command_table& table, platform& ui, InputController& input,
                               std::shared_ptr<input_reader_choice> choice) {
    add_command(table, "get_input_reader", command_thread::worker, [](const command_call&) -> result<json> {
        const auto reason = input_reader_unavailable_reason();
        return json{{"available", reason.empty()}, {"reason", reason}};
    });
    // On the UI thread, as "start_input": the desktop's password dialog is its own process.
    add_command(table, "start_input_reader", command_thread::main,
                [&ui, &input, choice = std::move(choice)](const command_call&) -> result<json> {
                    choice->requested = true;
                    choice->held_back = false;
                    const auto status = input.start_input(ui);
                    if (!status) {
                        return std::unexpected(status.error());
                    }
                    return json(to_string(*status));
                });
}

} // namespace tovi
