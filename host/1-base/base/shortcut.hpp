#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tovi {

inline constexpr std::size_t max_shortcut_bytes = 64;

namespace shortcut_modifier {
inline constexpr std::uint8_t alt = 1U << 0U;
inline constexpr std::uint8_t control = 1U << 1U;
inline constexpr std::uint8_t shift = 1U << 2U;
inline constexpr std::uint8_t super = 1U << 3U;
} // namespace shortcut_modifier

// One key combination: a set of shortcut_modifier bits and the physical key as a W3C code name.
struct Shortcut {
    std::uint8_t modifiers = 0;
    std::string_view code; // points into a static table

    bool operator==(const Shortcut&) const = default;
};

// Reads a shortcut text ("CommandOrControl+Alt+P", "F5", "ctrl + shift + ArrowUp").
[[nodiscard]] std::expected<Shortcut, std::string> parse_shortcut(std::string_view text);

// What a save accepts: at most max_shortcut_bytes and parsable.
[[nodiscard]] std::expected<Shortcut, std::string> parse_privacy_shortcut(std::string_view text);
[[nodiscard]] bool is_valid_privacy_shortcut(std::string_view text);

// Every code name parse_shortcut can return, for backends that map them to their own key numbers.
[[nodiscard]] std::span<const std::string_view> shortcut_key_codes();

} // namespace tovi
