#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace tovi {

inline constexpr std::string_view default_privacy_shortcut = "CommandOrControl+Alt+P";

// The user's settings; members are declared in the order their JSON keys are written.
struct Preferences {
    bool privacy_mode = false;
    bool show_keyboard = true;
    bool show_mouse = true;
    bool highlight_consent = false;
    bool notice_seen = false;
    std::string privacy_shortcut{default_privacy_shortcut};
    std::uint8_t coat = 0;
    std::string coat_id = "tuxedo";
    float scale = 1.0F;
    std::uint32_t sleep_minutes = 5;
    std::string language = "auto";
    bool left_handed_mouse = false;
    bool hide_for_full_screen = true;
    bool input_reader = false; // on Wayland, capture through the input reader (pkexec) rather than the devices

    bool operator==(const Preferences&) const = default;
};

// Clamps and repairs the fields that have a normalised form; the others are returned as given.
[[nodiscard]] Preferences normalize_preferences(Preferences preferences);

// Reads one JSON object by the strict rules (unknown or repeated key, wrong type, null, a
// signed/fractional/exponent integer field all reject the whole record) and normalises it.
// Only JSON white space may follow the object; a byte-order mark is rejected.
[[nodiscard]] std::expected<Preferences, std::string> read_preferences(std::string_view json_text);

// The same rules for a record that arrives already parsed (a command argument).
[[nodiscard]] std::expected<Preferences, std::string> read_preferences_value(const nlohmann::json& value);
[[nodiscard]] std::expected<Preferences, std::string> read_preferences_value(const nlohmann::ordered_json& value);

// Compact JSON (no spaces), keys in declaration order.
[[nodiscard]] std::string write_preferences_compact(const Preferences& preferences);

// The record for command results and events: the compact text read back, so the pages see the
// scale exactly as the file holds it ("0.85", not the float's nearest double).
[[nodiscard]] json preferences_to_json(const Preferences& preferences);

// The file form: one key per line, two-space indent, no newline after the closing brace.
[[nodiscard]] std::string write_preferences_pretty(const Preferences& preferences);

// Shortest decimal that reads back as the same float, always with a decimal point ("1.0").
[[nodiscard]] std::string format_scale(float scale);

} // namespace tovi
