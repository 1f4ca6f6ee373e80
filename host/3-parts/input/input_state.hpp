#pragma once

// What the pet may see of the input, as rules on the state alone. Every thread of capture
// applies them under the state lock; none of them waits, sends or touches the desktop.

#include "base/result.hpp"
#include "input/input_source.hpp"
#include "input/key_codes.hpp"
#include "settings/preferences.hpp"
#include <hookwise/hookwise.hpp>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovi {

struct InputState {
    Preferences preferences;
    std::set<std::string, std::less<>> keys; // code names of held keys whose display is allowed, byte-wise order
    std::set<hookwise::MouseButton> buttons; // held buttons whose display is allowed: Left, Right, Middle
    bool secure = false;                     // the focused element takes secret text
    bool dirty = true;                       // the snapshot may have changed since it was last sent
    // While the focus check holds key names back: keys already let go whose names were never
    // sent, and the taps of those presses, which go out after the names so each press is one tap.
    std::set<std::string, std::less<>> released_unsent;
    std::vector<Hand> held_taps;
    // Privacy asked for and not yet in the record: it counts as privacy mode.
    bool privacy_latched = false;
};

// The payload of "props:state".
struct InputSnapshot {
    std::vector<std::string> keys;
    std::vector<std::string> buttons;
    bool secure = false;
    bool operator==(const InputSnapshot&) const = default;
};

// Taps held for the focus check beyond this go out at once, as side taps.
inline constexpr std::size_t max_held_taps = 32;

// Privacy mode as in force: the record's, or asked for and on its way to the record.
[[nodiscard]] bool privacy_on(const InputState& state) noexcept;

// What the pet may see of the state; nothing at all in privacy mode.
[[nodiscard]] std::optional<InputSnapshot> build_snapshot(const InputState& state);
[[nodiscard]] json to_json(const InputSnapshot& snapshot);

// Whether held keys' names are shown: consent, the keyboard shown, no privacy, no secret field.
[[nodiscard]] bool keys_displayed(const InputState& state) noexcept;
// Whether held buttons are shown: the mouse shown, no privacy, no secret field.
[[nodiscard]] bool buttons_displayed(const InputState& state) noexcept;
// Whether the focus is worth a look: key names would be shown unless it is secret.
[[nodiscard]] bool focus_check_wanted(const InputState& state) noexcept;

// Whether the focus answer in use is still current. Asked only where a key name depends on it,
// since finding out may cost the hook thread a system call.
class focus_status {
public:
    virtual ~focus_status() = default;
    [[nodiscard]] virtual bool settled() const noexcept = 0;
};

// Whether key names wait for the focus check: they are shown, the focus changed and the check
// has not answered yet, and some press is waiting for it.
[[nodiscard]] bool names_held_back(const InputState& state, const focus_status& focus);

// Takes one hook event into the state, marking it dirty when what the pet may see changed.
// Gives the tap to relay at once; a key press whose name waits for the focus check keeps its
// tap in the state instead, to follow the name, so that the page sees one tap per press.
[[nodiscard]] std::optional<Hand> take_hook_event(InputState& state, const hookwise::HookEvent& event,
                                                  const focus_status& focus);

// Takes a focus check's answer in: a field that turns secret, or stops being so, drops whatever
// is held, since neither side may show what was pressed on the other. Unknown counts as not secret.
void take_secure_answer(InputState& state, secure_answer answer);

// Forgets held keys and buttons, and keys let go unsent; the pet is owed a fresh state.
void forget_held(InputState& state) noexcept;

// Whether the pet is owed anything: a changed state or taps held for the focus check.
[[nodiscard]] bool delivery_owed(const InputState& state) noexcept;

// What goes to the pet, in order: `lit`, then `current`, then one tap per held press.
struct input_delivery {
    // While names were held back, keys were let go: the state with them still held, so
    // they light before `current` lets go of them.
    std::optional<InputSnapshot> lit;
    std::optional<InputSnapshot> current; // nothing in privacy mode
    std::vector<Hand> taps;
};

// Takes what the pet is owed; the state is clean afterwards whether or not privacy mode lets a
// snapshot out, and held taps go out either way.
[[nodiscard]] input_delivery take_delivery(InputState& state);

} // namespace tovi
