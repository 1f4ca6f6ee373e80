#include "settings/privacy.hpp"

#include "settings/preferences_store.hpp"
#include "settings/settings_state.hpp"
#include "windows/aux_windows.hpp"

#include <mutex>

namespace tovi {

void start_privacy_shortcut(app& application) {
    const bool ready = application.ui.shortcuts().start(
        [&application](const Shortcut& shortcut, shortcut_state state) { on_privacy_shortcut(application, shortcut, state); });
    application.settings.shortcut_service_ready.store(ready);
}

void on_privacy_shortcut(app& application, const Shortcut& /*shortcut*/, shortcut_state state) {
    if (state != shortcut_state::pressed) {
        return;
    }
    application.ui.spawn([&application] { toggle_privacy_mode(application); });
}

void toggle_privacy_mode(app& application) {
    bool saved = false;
    {
        const std::scoped_lock order(application.settings.toggle_order);
        auto current = get_preferences(application);
        if (!current) {
            return;
        }
        Preferences next = current->preferences;
        next.privacy_mode = !next.privacy_mode;
        saved = save_preferences(application, std::move(next)).has_value();
    }
    if (!saved) {
        // The settings page explains what went wrong in the user's language; the host's
        // failure text is not shown, and a window that cannot open leaves nothing to report.
        (void)open_settings_window(application);
    }
}

} // namespace tovi
