#pragma once

#include <cstdint>
#include <span>

namespace tovi {

inline constexpr int tray_icon_size = 32;

// The tray icon as a 32 × 32 RGBA PNG: a seated black cat with yellow eyes on a pale keyboard
// slab, on an amber square with transparent rounded corners. Drawn once, on first use.
[[nodiscard]] std::span<const std::uint8_t> tray_icon_png();

} // namespace tovi
