#pragma once

#include "platform/platform.hpp"
#include "settings/preferences.hpp"

#include <functional>
#include <optional>

namespace tovi {

class SettingsState;

// Where the current preferences record lives. The input controller keeps it beside the input
// state, so that a save and the hook callback see one record; settings reach it only through here.
class preferences_holder {
public:
    virtual ~preferences_holder() = default;
    // Makes the record current and forgets held keys and buttons; false when that cannot be done.
    virtual bool replace_preferences(const Preferences& preferences) = 0;
    // A copy of the current record; nothing when it cannot be read.
    [[nodiscard]] virtual std::optional<Preferences> current_preferences() = 0;
    // Privacy in force at once, ahead of the record that will say so: nothing reaches the pet
    // while set, whatever the record says. Lifted only once a save made the record agree.
    virtual void latch_privacy(bool on) { (void)on; }
    // Whether password fields can be told apart on this desktop; true until known otherwise.
    [[nodiscard]] virtual bool password_detection() const { return true; }
};

// What the settings' commands and start-up steps work with, given at start-up.
struct settings_host {
    platform& ui;
    SettingsState& settings;
    preferences_holder& preferences;
    // Shows the settings window when a privacy toggle could not be saved; the windows sit above
    // the settings, so they are reached through this rather than named.
    std::function<void()> open_settings;
    // Told each record that is made current and announced, on the saving thread, under the save
    // lock: it must not wait for anything.
    std::function<void(const Preferences&)> preferences_announced{};
};

} // namespace tovi
