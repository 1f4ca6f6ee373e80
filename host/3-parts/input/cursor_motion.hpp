#pragma once

// When the cursor counts as moving, as rules on whole pixels alone.

#include <cstdint>

namespace tovi {

// Cursor coordinates as whole pixels: truncated toward zero, saturated, NaN as 0.
[[nodiscard]] std::int64_t saturating_pixels(double coordinate) noexcept;
// Whether the cursor moved by 3 or more pixels, horizontal and vertical distance added.
[[nodiscard]] bool cursor_moved(std::int64_t from_x, std::int64_t from_y, std::int64_t to_x,
                                std::int64_t to_y) noexcept;

} // namespace tovi
