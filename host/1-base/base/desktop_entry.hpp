#pragma once

// The XDG desktop entry that starts Tovi with the desktop session.

#include <string>
#include <string_view>

namespace tovi {

// The entry's whole text, starting the program at `executable` (an absolute path, or a bare
// name found on the PATH).
[[nodiscard]] std::string autostart_entry_text(std::string_view executable);

// What the entry starts, given the running binary's link (`/proc/self/exe`, which reads
// "<path> (deleted)" once a package upgrade replaced the file) and the PATH: the bare command
// name when that binary is the one the PATH finds, so the entry follows upgrades and moves;
// else its path, never with the marker.
[[nodiscard]] std::string autostart_command(std::string_view executable_link, std::string_view path_variable);

// Whether an entry's text asks the session to start it: desktops switch an entry off in place
// with `Hidden=true` or `X-GNOME-Autostart-enabled=false` rather than removing it.
[[nodiscard]] bool autostart_entry_enabled(std::string_view text);

// One argument of an Exec line, quoted where the desktop entry rules ask for it, then escaped
// as a string value of the file.
[[nodiscard]] std::string exec_argument(std::string_view argument);

} // namespace tovi
