#include "input/cursor_motion.hpp"

#include <cmath>
#include <limits>

namespace tovi {

std::int64_t saturating_pixels(double coordinate) noexcept {
    constexpr double two_to_63 = 9223372036854775808.0;
    if (std::isnan(coordinate)) {
        return 0;
    }
    if (coordinate >= two_to_63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (coordinate <= -two_to_63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(coordinate);
}

bool cursor_moved(std::int64_t from_x, std::int64_t from_y, std::int64_t to_x, std::int64_t to_y) noexcept {
    // Unsigned differences cannot overflow, even between the saturated extremes.
    const auto distance = [](std::int64_t a, std::int64_t b) {
        return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                     : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    };
    const std::uint64_t dx = distance(from_x, to_x);
    const std::uint64_t dy = distance(from_y, to_y);
    return dx >= 3 || dy >= 3 || dx + dy >= 3;
}

} // namespace tovi
