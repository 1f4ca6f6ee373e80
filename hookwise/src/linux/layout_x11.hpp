#pragma once

#include "layout.hpp"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace hookwise::detail::layout {

// The core keyboard of an X server, as XKB knows it.
struct display_keyboard {
    std::int32_t device = -1;
    std::uint8_t first_event = 0; // the XKB extension's event code
};

// Nothing when the server has no usable XKB.
std::optional<display_keyboard> keyboard_of(xcb_connection_t* connection);

keymap_ptr keymap_of(xkb_context* context, xcb_connection_t* connection, const display_keyboard& keyboard);

// The group the server has active now.
std::uint32_t group_of(xkb_keymap* keymap, xcb_connection_t* connection, const display_keyboard& keyboard);

// Asks the server for word when the keymap is replaced or changed (setxkbmap, a new keyboard).
void watch_keymap(xcb_connection_t* connection, const display_keyboard& keyboard);

bool is_keymap_change(const xcb_generic_event_t& event, const display_keyboard& keyboard) noexcept;

} // namespace hookwise::detail::layout
