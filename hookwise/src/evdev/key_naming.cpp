#include "key_naming.hpp"

#include "../linux/layout_x11.hpp"

#include <linux/input-event-codes.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <utility>

namespace hookwise::detail::evdev {
namespace {

// The kernel numbers keys 8 below X and XKB.
constexpr std::uint32_t xkb_keycode_offset = 8;

} // namespace

struct key_naming::display_keyboard_holder {
    layout::display_keyboard keyboard;
};

key_naming::key_naming(const layout_source& source) : m_context(layout::new_context()), m_pressed_as(KEY_CNT) {
    if (source.display && std::getenv("DISPLAY") != nullptr) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) == 0) {
            if (const auto keyboard = layout::keyboard_of(connection)) {
                if (auto keymap = layout::keymap_of(m_context.get(), connection, *keyboard)) {
                    layout::watch_keymap(connection, *keyboard);
                    const auto group = layout::group_of(keymap.get(), connection, *keyboard);
                    m_display = std::exchange(connection, nullptr);
                    m_keyboard = std::make_unique<display_keyboard_holder>(*keyboard);
                    adopt(std::move(keymap), group);
                    return;
                }
            }
        }
        xcb_disconnect(connection);
    }
    if (source.system) {
        if (const auto names = layout::system_layout()) {
            if (auto keymap = layout::keymap_from_names(m_context.get(), *names)) {
                adopt(std::move(keymap), 0);
                return;
            }
        }
    }
    auto keymap = layout::keymap_from_names(m_context.get(), source.fallback);
    if (!keymap) {
        keymap = layout::keymap_from_names(m_context.get(), layout::layout_names{"us", {}, {}, {}});
    }
    // Without any keymap (no XKB data on the system) keys keep their places' names.
    adopt(std::move(keymap), 0);
}

key_naming::~key_naming() {
    if (m_display != nullptr) {
        xcb_disconnect(m_display);
    }
}

int key_naming::fd() const noexcept {
    return m_display != nullptr ? xcb_get_file_descriptor(m_display) : -1;
}

void key_naming::read_display() {
    if (m_display == nullptr) {
        return;
    }
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_display)) {
        changed = changed || layout::is_keymap_change(*event, m_keyboard->keyboard);
        std::free(event);
    }
    if (xcb_connection_has_error(m_display) != 0) {
        // The display went away (XWayland ends with the session); keep the keymap we have.
        xcb_disconnect(m_display);
        m_display = nullptr;
        return;
    }
    if (changed) {
        if (auto keymap = layout::keymap_of(m_context.get(), m_display, m_keyboard->keyboard)) {
            const auto group = layout::group_of(keymap.get(), m_display, m_keyboard->keyboard);
            adopt(std::move(keymap), group);
        }
    }
}

void key_naming::adopt(layout::keymap_ptr keymap, std::uint32_t group) {
    m_names = layout::key_names(keymap.get());
    m_state.reset(keymap ? xkb_state_new(keymap.get()) : nullptr);
    if (m_state && group != 0) {
        xkb_state_update_mask(m_state.get(), 0, 0, 0, 0, 0, group);
    }
    m_keymap = std::move(keymap);
}

KeyId key_naming::press(unsigned code) {
    const std::uint32_t keycode = code + xkb_keycode_offset;
    const std::uint32_t group = m_state ? xkb_state_serialize_layout(m_state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    KeyId name = m_names.name(keycode, group);
    if (m_state) {
        xkb_state_update_key(m_state.get(), keycode, XKB_KEY_DOWN);
    }
    if (code < m_pressed_as.size()) {
        m_pressed_as[code] = name;
    }
    return name;
}

KeyId key_naming::release(unsigned code) {
    const std::uint32_t keycode = code + xkb_keycode_offset;
    if (m_state) {
        xkb_state_update_key(m_state.get(), keycode, XKB_KEY_UP);
    }
    if (code < m_pressed_as.size() && m_pressed_as[code]) {
        return *std::exchange(m_pressed_as[code], std::nullopt);
    }
    const std::uint32_t group = m_state ? xkb_state_serialize_layout(m_state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    return m_names.name(keycode, group);
}

KeyId key_naming::repeat(unsigned code) {
    if (code < m_pressed_as.size() && m_pressed_as[code]) {
        return *m_pressed_as[code];
    }
    return press(code);
}

} // namespace hookwise::detail::evdev
