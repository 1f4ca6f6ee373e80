#pragma once

#include <hookwise/hookwise.hpp>

#include <cstdint>

namespace hookwise::detail {

// The key of a raw X key event. Raw events carry the physical key as its evdev
// code plus 8, which names the key independently of the keyboard layout.
KeyId key_from_x11_keycode(std::uint32_t keycode) noexcept;

} // namespace hookwise::detail
