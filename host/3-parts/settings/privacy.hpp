#pragma once

#include "platform/platform.hpp"
#include "settings/settings_host.hpp"

namespace tovi {

// Start-up: starts the global-shortcut service with the privacy handler and records whether it runs.
void start_privacy_shortcut(settings_host& host);

// Called by the shortcut service: a press starts a toggle on the worker pool and returns at once.
void on_privacy_shortcut(settings_host& host, const Shortcut& shortcut, shortcut_state state);

// Negates privacyMode through a full save; on failure the settings window is opened instead (privacy
// being turned on is on by then all the same).
void toggle_privacy_mode(settings_host& host);

} // namespace tovi
