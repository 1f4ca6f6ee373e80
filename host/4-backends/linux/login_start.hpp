#pragma once

// Starting with the desktop session: an XDG autostart entry named after the program's
// identifier, in the user's configuration folder.

#include "base/result.hpp"

#include <string_view>

namespace tovi::detail {

// Whether the session starts the program at login: an entry exists and is not switched off.
[[nodiscard]] result<bool> autostart_enabled(std::string_view identifier);

// Writes the entry (starting this program as installed) or removes it.
[[nodiscard]] result<> set_autostart(std::string_view identifier, bool on);

} // namespace tovi::detail
