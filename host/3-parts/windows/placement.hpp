#pragma once

#include "platform/platform.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovi {

// The pet window's outer top-left corner in physical pixels.
struct PetPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PetPosition&) const = default;
};

inline constexpr std::int64_t pet_visibility_square = 240;
inline constexpr std::int64_t pet_visibility_overlap = 48;

// Reads window-position.json: an object with integer x and y (other members
// skipped) or a two-element array; nothing when the text is unusable.
[[nodiscard]] std::optional<PetPosition> parse_pet_position(std::string_view text);

// The compact form written to window-position.json: {"x":10,"y":-20}.
[[nodiscard]] std::string encode_pet_position(PetPosition position);

// Whether a saved position still lies on one of the monitors.
[[nodiscard]] bool pet_position_visible(PetPosition position, std::span<const monitor_rect> monitors);

// Some window managers (sway, other tiling ones) place every new window themselves, moments
// after it is shown: such a move is theirs, not the user's choice, and must not replace the
// place the user chose. Moves reported this long after the pet is shown (at start, or again
// after standing down or from the menu) are saved, and every move once the user has begun
// dragging the cat since.
inline constexpr std::chrono::milliseconds pet_placement_settle{3000};

// Setup step: places the pet window (saved position or centred), shows it, and saves later
// moves (see above) on the worker pool (the last one wins, one write at a time).
[[nodiscard]] result<> restore_pet_placement(platform& ui, std::chrono::milliseconds settle = pet_placement_settle);

// Writes one move to window-position.json; failures go to standard error.
void save_pet_position(const std::filesystem::path& target, PetPosition position);

// Puts the last move on disk if it is not there yet, waiting for a save in progress; called once
// the event loop has ended, before the worker pool goes.
void flush_pet_position();

} // namespace tovi
