#pragma once

#include <hookwise/hookwise.hpp>

#include <cstdint>

namespace hookwise::detail {

// The key of a low-level keyboard event: only the virtual-key code, the scan code
// (for the generic Shift, and the keypad while NumLock is off) and the extended-key
// flag (for the generic Control and Alt, and the keypad) count; no keyboard layout
// is consulted.
KeyId key_from_virtual_key(std::uint32_t virtual_key, std::uint32_t scan_code, bool extended) noexcept;

} // namespace hookwise::detail
