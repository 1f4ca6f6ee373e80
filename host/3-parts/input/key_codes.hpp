#pragma once

#include <hookwise/hookwise.hpp>

#include <cstdint>
#include <string_view>

namespace tovi {

// Which paw taps for a key.
enum class Hand : std::uint8_t { Left, Right };

struct key_code {
    std::string_view name; // empty for keys the pet view does not show
    Hand hand;
};

// The code name and hand of a key; keys without a code name tap with the right paw.
[[nodiscard]] key_code key_code_of(const hookwise::KeyId& key) noexcept;

// "Left" or "Right", the payload of a tap event.
[[nodiscard]] std::string_view hand_name(Hand hand) noexcept;

} // namespace tovi
