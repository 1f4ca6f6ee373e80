#include "../linux/layout_x11.hpp"
#include <hookwise/x11_layout.hpp>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

namespace hookwise {

std::vector<std::uint32_t> x11_keycodes_named(Key key, _XDisplay* display) {
    std::vector<std::uint32_t> keycodes;
    xcb_connection_t* connection = XGetXCBConnection(display);
    const auto keyboard = detail::layout::keyboard_of(connection);
    if (!keyboard) {
        return keycodes;
    }
    const auto context = detail::layout::new_context();
    const auto keymap = detail::layout::keymap_of(context.get(), connection, *keyboard);
    if (!keymap) {
        return keycodes;
    }
    const detail::layout::key_names names(keymap.get());
    const std::uint32_t group = detail::layout::group_of(keymap.get(), connection, *keyboard);
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    for (auto keycode = static_cast<std::uint32_t>(first); keycode <= static_cast<std::uint32_t>(last); ++keycode) {
        const KeyId name = names.name(keycode, group);
        if (const Key* named = std::get_if<Key>(&name); named != nullptr && *named == key) {
            keycodes.push_back(keycode);
        }
    }
    return keycodes;
}

} // namespace hookwise
