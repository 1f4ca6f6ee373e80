#include "input/input_state.hpp"

#include <utility>

namespace tovi {
namespace {

std::string_view button_name(hookwise::MouseButton button) {
    switch (button) {
    case hookwise::MouseButton::Left:
        return "left";
    case hookwise::MouseButton::Right:
        return "right";
    case hookwise::MouseButton::Middle:
        return "middle";
    }
    return "left";
}

// Adds or removes a member; true when the set changed. A member already present
// is found before anything is built, so a repeating key allocates nothing.
template <class Set, class Value> bool set_member(Set& set, const Value& value, bool present) {
    const auto it = set.find(value);
    if (present) {
        if (it != set.end()) {
            return false;
        }
        set.emplace(value);
        return true;
    }
    if (it == set.end()) {
        return false;
    }
    set.erase(it);
    return true;
}

} // namespace

bool privacy_on(const InputState& state) noexcept {
    return state.preferences.privacy_mode || state.privacy_latched;
}

bool keys_displayed(const InputState& state) noexcept {
    return focus_check_wanted(state) && !state.secure;
}

bool buttons_displayed(const InputState& state) noexcept {
    return !privacy_on(state) && state.preferences.show_mouse && !state.secure;
}

bool focus_check_wanted(const InputState& state) noexcept {
    const Preferences& p = state.preferences;
    return p.highlight_consent && p.show_keyboard && !privacy_on(state);
}

std::optional<InputSnapshot> build_snapshot(const InputState& state) {
    if (privacy_on(state)) {
        return std::nullopt;
    }
    InputSnapshot snapshot;
    snapshot.secure = state.secure;
    if (keys_displayed(state)) {
        snapshot.keys.assign(state.keys.begin(), state.keys.end());
    }
    if (buttons_displayed(state)) {
        for (const auto button : state.buttons) {
            snapshot.buttons.emplace_back(button_name(button));
        }
    }
    return snapshot;
}

json to_json(const InputSnapshot& snapshot) {
    return json{{"keys", snapshot.keys}, {"buttons", snapshot.buttons}, {"secure", snapshot.secure}};
}

bool names_held_back(const InputState& state, const focus_status& focus) {
    return keys_displayed(state) && !focus.settled() &&
           (!state.keys.empty() || !state.released_unsent.empty() || !state.held_taps.empty());
}

std::optional<Hand> take_hook_event(InputState& state, const hookwise::HookEvent& event, const focus_status& focus) {
    bool changed = false;
    std::optional<Hand> tap;
    switch (event.kind) {
    case hookwise::HookEventKind::ButtonPress:
        changed = set_member(state.buttons, event.button, buttons_displayed(state));
        break;
    case hookwise::HookEventKind::ButtonRelease:
        changed = set_member(state.buttons, event.button, false);
        break;
    case hookwise::HookEventKind::KeyPress: {
        const key_code code = key_code_of(event.key);
        // A name the focus check holds back goes out with its tap after it; a tap sent now
        // would find no name in time and the paw would tap twice for one key.
        const bool name_waits = !code.name.empty() && keys_displayed(state) && !focus.settled();
        if (name_waits && state.held_taps.size() < max_held_taps) {
            state.held_taps.push_back(code.hand);
        } else {
            tap = code.hand;
        }
        if (!code.name.empty()) {
            changed = set_member(state.keys, code.name, keys_displayed(state));
        }
        break;
    }
    case hookwise::HookEventKind::KeyRelease: {
        const key_code code = key_code_of(event.key);
        if (!code.name.empty()) {
            const bool unsent = names_held_back(state, focus) && state.keys.contains(code.name);
            changed = set_member(state.keys, code.name, false);
            if (unsent) {
                state.released_unsent.emplace(code.name);
            }
        }
        break;
    }
    }
    if (changed) {
        state.dirty = true;
    }
    return tap;
}

void take_secure_answer(InputState& state, secure_answer answer) {
    const bool secure = answer == secure_answer::yes;
    if (secure != state.secure) {
        state.secure = secure;
        forget_held(state);
    }
}

void forget_held(InputState& state) noexcept {
    state.keys.clear();
    state.released_unsent.clear();
    state.buttons.clear();
    state.dirty = true;
}

bool delivery_owed(const InputState& state) noexcept {
    return state.dirty || !state.held_taps.empty();
}

input_delivery take_delivery(InputState& state) {
    input_delivery out;
    out.current = build_snapshot(state);
    if (out.current && !state.released_unsent.empty() && keys_displayed(state)) {
        std::set<std::string, std::less<>> with_released = state.keys;
        with_released.insert(state.released_unsent.begin(), state.released_unsent.end());
        out.lit = *out.current;
        out.lit->keys.assign(with_released.begin(), with_released.end());
    }
    state.released_unsent.clear();
    out.taps = std::exchange(state.held_taps, {});
    state.dirty = false;
    return out;
}

} // namespace tovi
