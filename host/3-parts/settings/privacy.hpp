#pragma once

#include "platform/platform.hpp"
#include "settings/settings_host.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

// Start-up: starts the global-shortcut service with the privacy handler and records whether it runs.
void start_privacy_shortcut(settings_host& host);

// Called by the shortcut service: a press starts a toggle on the worker pool and returns at once.
void on_privacy_shortcut(settings_host& host, const Shortcut& shortcut, shortcut_state state);

// Negates privacyMode through a full save; on failure the settings window is opened instead (privacy
// being turned on is on by then all the same).
void toggle_privacy_mode(settings_host& host);

// The system's languages as gettext reads them (LANGUAGE's list, else LC_ALL, LC_MESSAGES, LANG),
// each as a tag ("fr-FR"), best first; none for the C locale.
[[nodiscard]] std::vector<std::string> system_languages(const std::function<const char*(const char*)>& variable);

// What the desktop shows beside the privacy shortcut when it asks the user about it, in the
// language the pages use: the preference when it names one of the eight, else the system's.
[[nodiscard]] std::string_view privacy_shortcut_description(std::string_view preference,
                                                            std::span<const std::string> languages);

} // namespace tovi
