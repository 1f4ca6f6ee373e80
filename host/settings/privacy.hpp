#pragma once

#include "app/app.hpp"
#include "platform/platform.hpp"

namespace tovi {

// Start-up: starts the global-shortcut service with the privacy handler and records whether it runs.
void start_privacy_shortcut(app& application);

// Called by the shortcut service: a press starts a toggle on the worker pool and returns at once.
void on_privacy_shortcut(app& application, const Shortcut& shortcut, shortcut_state state);

// Negates privacyMode through a full save; on failure the settings window is opened instead.
void toggle_privacy_mode(app& application);

} // namespace tovi
