#include "layout_x11.hpp"

#include <xcb/xcb.h>
// xcb's XKB header names a field `explicit`, which C++ reserves.
#define explicit explicit_components
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

namespace hookwise::detail::layout {

std::optional<display_keyboard> keyboard_of(xcb_connection_t* connection) {
    display_keyboard keyboard;
    std::uint8_t first_error = 0;
    if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &keyboard.first_event,
                                    &first_error) != 1) {
        return std::nullopt;
    }
    keyboard.device = xkb_x11_get_core_keyboard_device_id(connection);
    if (keyboard.device < 0) {
        return std::nullopt;
    }
    return keyboard;
}

keymap_ptr keymap_of(xkb_context* context, xcb_connection_t* connection, const display_keyboard& keyboard) {
    if (context == nullptr) {
        return nullptr;
    }
    return keymap_ptr(
        xkb_x11_keymap_new_from_device(context, connection, keyboard.device, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

std::uint32_t group_of(xkb_keymap* keymap, xcb_connection_t* connection, const display_keyboard& keyboard) {
    if (keymap == nullptr) {
        return 0;
    }
    const state_ptr state(xkb_x11_state_new_from_device(keymap, connection, keyboard.device));
    return state ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
}

void watch_keymap(xcb_connection_t* connection, const display_keyboard& keyboard) {
    constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    constexpr std::uint16_t new_keyboard_details = XCB_XKB_NKN_DETAIL_KEYCODES;
    constexpr std::uint16_t map_parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                        XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                        XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = new_keyboard_details;
    details.newKeyboardDetails = new_keyboard_details;
    xcb_xkb_select_events_aux(connection, static_cast<xcb_xkb_device_spec_t>(keyboard.device), events, 0, 0, map_parts,
                              map_parts, &details);
    xcb_flush(connection);
}

bool is_keymap_change(const xcb_generic_event_t& event, const display_keyboard& keyboard) noexcept {
    if ((event.response_type & 0x7f) != keyboard.first_event) {
        return false;
    }
    // Every XKB event carries its kind in the byte after the response type.
    const auto kind = event.pad0;
    return kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY;
}

} // namespace hookwise::detail::layout
