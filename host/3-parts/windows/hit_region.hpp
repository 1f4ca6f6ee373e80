#pragma once

// The part of the pet window that takes the pointer: the page says where it draws the cat and
// the desk, and everywhere else clicks go through to whatever lies beneath.

#include "base/commands.hpp"
#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovi {

// A region is a handful of rectangles; more would be a page gone wrong, not a finer cat.
inline constexpr std::size_t max_hit_rects = 32;
// No window of ours is this large in logical pixels; it keeps every sum of two coordinates exact.
inline constexpr std::int32_t max_hit_coordinate = 16384;

// The rectangles of a "set_hit_region" call (`rects`: [[x, y, width, height], …], whole CSS
// pixels), or the argument error.
[[nodiscard]] result<std::vector<window_rect>> read_hit_region(const json& args);

// Adds "set_hit_region" (main thread), which only the pet window may call.
void add_hit_region_command(command_table& table, platform& ui);

} // namespace tovi
