#pragma once

// Minimal shared state so the preferences store and the input controller build on one type;
// capture itself (hooks, input threads, commands) is added beside it.

#include "app/guarded.hpp"
#include "settings/preferences.hpp"

#include <hookwise/hookwise.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tovi {

struct InputState {
    Preferences preferences;
    std::set<std::string> keys;             // code names, byte-wise order
    std::set<hookwise::MouseButton> buttons; // Left, Right, Middle
    bool secure = false;
    bool dirty = true;
};

class InputController {
public:
    InputController() = default;
    explicit InputController(Preferences preferences)
        : state(std::make_shared<guarded<InputState>>(InputState{std::move(preferences), {}, {}, false, true})) {}

    // Makes the record current and forgets held keys and buttons; false when the state lock is unusable.
    bool replace_preferences(const Preferences& preferences) {
        auto locked = state->lock();
        if (!locked) {
            return false;
        }
        (*locked)->preferences = preferences;
        (*locked)->keys.clear();
        (*locked)->buttons.clear();
        (*locked)->dirty = true;
        return true;
    }

    // A copy of the current record; nothing when the state lock is unusable.
    [[nodiscard]] std::optional<Preferences> current_preferences() {
        auto locked = state->lock();
        if (!locked) {
            return std::nullopt;
        }
        return (*locked)->preferences;
    }

    std::shared_ptr<guarded<InputState>> state = std::make_shared<guarded<InputState>>();
};

} // namespace tovi
