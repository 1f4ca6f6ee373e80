#pragma once

// The Parts wired as start-up wires them, over the fake platform and an input
// controller whose hooks are scripted.

#include "fake_input_source.hpp"
#include "input/input_controller.hpp"
#include "settings/settings_host.hpp"
#include "settings/settings_state.hpp"
#include "windows/aux_windows.hpp"

#include <memory>

namespace tovi::testing {

// A controller that never touches the desktop's input.
inline InputController scripted_input() {
    return InputController(Preferences{}, std::make_shared<fake_input_source>());
}

// What the settings work with; a toggle that cannot save opens the settings window, as at start-up.
inline settings_host settings_host_for(platform& ui, SettingsState& settings, preferences_holder& preferences) {
    return settings_host{ui, settings, preferences, [&ui, &settings] { (void)open_settings_window(ui, settings); }};
}

} // namespace tovi::testing

namespace tovi {

// What tests may do to a controller that its users never do.
struct input_controller_access {
    // Marks the state lock unusable, as a holder that failed while holding it would.
    static void poison_state(InputController& controller) { controller.m_state->poison(); }
};

} // namespace tovi
