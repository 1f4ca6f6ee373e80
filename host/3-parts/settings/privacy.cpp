#include "settings/privacy.hpp"

#include "settings/preferences_store.hpp"
#include "settings/settings_state.hpp"

#include <mutex>

namespace tovi {

void start_privacy_shortcut(settings_host& host) {
    const bool ready = host.ui.shortcuts().start(
        [&host](const Shortcut& shortcut, shortcut_state state) { on_privacy_shortcut(host, shortcut, state); });
    host.settings.shortcut_service_ready.store(ready);
    if (ready) {
        host.ui.shortcuts().watch_claims([&host](bool working) { privacy_shortcut_claims_changed(host, working); });
    }
}

void on_privacy_shortcut(settings_host& host, const Shortcut& /*shortcut*/, shortcut_state state) {
    if (state != shortcut_state::pressed) {
        return;
    }
    host.ui.spawn([&host] { toggle_privacy_mode(host); });
}

void toggle_privacy_mode(settings_host& host) {
    flip_privacy(host);
    bool saved = false;
    {
        const std::scoped_lock order(host.settings.toggle_order);
        // The save writes the latest wish, so quick presses end where their count says.
        saved = save_preferences_with(host, [](const Preferences& current) -> result<Preferences> {
                    return current;
                }).has_value();
    }
    if (!saved) {
        // The settings page explains what went wrong in the user's language; the host's
        // failure text is not shown, and a window that cannot open leaves nothing to report.
        if (host.open_settings) {
            host.open_settings();
        }
    }
}

} // namespace tovi
