#pragma once

// The records the save loop cycles through; they differ in length so that a torn or mixed write
// could not pass for one of them.

#include "settings/preferences.hpp"

#include <cstddef>
#include <string>

namespace tovi::testing {

inline constexpr std::size_t save_loop_record_count = 16;

inline Preferences save_loop_record(std::size_t index) {
    const auto i = index % save_loop_record_count;
    Preferences p;
    p.privacy_mode = i % 2 == 1;
    p.show_keyboard = i % 3 != 0;
    p.sleep_minutes = static_cast<std::uint32_t>(i + 1);
    p.scale = 0.6F + 0.0625F * static_cast<float>(i);
    p.coat = static_cast<std::uint8_t>(i % 6);
    p.coat_id = std::string(i + 1, 'a' + static_cast<char>(i % 26)).substr(0, 24);
    p.language = i % 4 == 0 ? "auto" : "lang-" + std::to_string(i);
    p.privacy_shortcut = i % 2 == 0 ? "CommandOrControl+Alt+P" : "Ctrl + Shift + F" + std::to_string(i % 12 + 1);
    return normalize_preferences(p);
}

} // namespace tovi::testing
