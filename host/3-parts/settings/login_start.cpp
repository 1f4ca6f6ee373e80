#include "settings/login_start.hpp"

#include "base/windows.hpp"

namespace tovi {

namespace {

result<json> state_of(platform& ui) {
    const auto enabled = ui.starts_at_login();
    if (!enabled) {
        return std::unexpected(enabled.error());
    }
    return json{{"enabled", *enabled}};
}

} // namespace

void add_login_start_commands(command_table& table, platform& ui) {
    // Both touch the disk, so they stay off the UI thread.
    add_command(table, "get_autostart", command_thread::worker, [&ui](const command_call& call) -> result<json> {
        if (call.window != settings_label) {
            return fail(command_not_allowed_error);
        }
        return state_of(ui);
    });
    add_command(table, "set_autostart", command_thread::worker, [&ui](const command_call& call) -> result<json> {
        if (call.window != settings_label) {
            return fail(command_not_allowed_error);
        }
        const auto enabled = require_argument(call.args, "enabled", json::value_t::boolean);
        if (!enabled) {
            return std::unexpected(enabled.error());
        }
        if (const auto changed = ui.set_starts_at_login((*enabled)->get<bool>()); !changed) {
            return std::unexpected(changed.error());
        }
        return state_of(ui);
    });
}

} // namespace tovi
