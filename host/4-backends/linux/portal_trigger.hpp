#pragma once

// How a combination is named to the desktop portal: the id it is bound under, and the trigger
// the user is offered for it.

#include "base/shortcut.hpp"

#include <optional>
#include <string>

namespace tovi::detail {

// The portal remembers the user's choice per id across runs, so an id names the combination
// itself ("Control+Alt+KeyP") rather than the order it was registered in.
[[nodiscard]] std::string portal_id_of(const Shortcut& shortcut);

// The trigger the portal is asked for ("CTRL+ALT+p": keysym names of the US layout), or nothing
// for a key without such a name, whose trigger the user then chooses.
[[nodiscard]] std::optional<std::string> portal_trigger_of(const Shortcut& shortcut);

} // namespace tovi::detail
