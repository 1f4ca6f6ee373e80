#include "settings/privacy.hpp"

#include "settings/preferences_store.hpp"
#include "settings/settings_state.hpp"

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
    const std::scoped_lock order(application.settings.toggle_order);
    auto current = get_preferences(application);
    if (!current) {
        return;
    }
    Preferences next = current->preferences;
    next.privacy_mode = !next.privacy_mode;
    if (!save_preferences(application, std::move(next))) {
        // Until the auxiliary windows exist there is no settings window to open; the failure
        // text is not shown in any case.
    }
}

} // namespace tovi
