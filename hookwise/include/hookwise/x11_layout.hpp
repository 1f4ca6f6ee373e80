#pragma once

#include <hookwise/hookwise.hpp>

#include <cstdint>
#include <vector>

struct _XDisplay;

namespace hookwise {

// The X key codes that capture names `key` under the keymap and group the display has now,
// ascending; empty when no key is named so or the keymap cannot be read. For turning a key's
// name back into keys, as a global shortcut's grab does, so that the keys grabbed are the keys
// the user sees on their keyboard.
std::vector<std::uint32_t> x11_keycodes_named(Key key, _XDisplay* display);

} // namespace hookwise
