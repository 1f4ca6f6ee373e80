#pragma once

#include "platform/platform.hpp"

namespace tovi {

class InputController;
class SettingsState;

// The application handle every command, setup step and menu handler receives.
struct app {
    platform& ui;
    InputController& input;
    SettingsState& settings;
};

} // namespace tovi
