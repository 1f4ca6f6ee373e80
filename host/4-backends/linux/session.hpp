#pragma once

// Which kind of desktop session the program runs in, read from the environment the session
// manager sets: what decides how input is heard and how windows can be placed.

#include <string_view>

namespace tovi {

enum class desktop_session { x11, wayland };

struct session_environment {
    std::string_view session_type;    // XDG_SESSION_TYPE
    std::string_view wayland_display; // WAYLAND_DISPLAY
};

// A session that says what it is, is taken at its word; otherwise a Wayland socket
// in the environment makes it Wayland.
[[nodiscard]] constexpr desktop_session session_from(const session_environment& environment) noexcept {
    if (environment.session_type == "wayland") {
        return desktop_session::wayland;
    }
    if (environment.session_type == "x11") {
        return desktop_session::x11;
    }
    return environment.wayland_display.empty() ? desktop_session::x11 : desktop_session::wayland;
}

// This process's session; the environment is read, never written, once threads run.
[[nodiscard]] desktop_session current_session() noexcept;

// The name pages are told: "x11" or "wayland".
[[nodiscard]] constexpr std::string_view session_name(desktop_session session) noexcept {
    return session == desktop_session::wayland ? "wayland" : "x11";
}

} // namespace tovi
