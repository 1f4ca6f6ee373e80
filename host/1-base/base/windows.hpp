#pragma once

// The program's three windows: the labels the pages, the bridge and the Parts
// know them by, their content sizes in logical pixels and their first titles.

#include <string_view>

namespace tovi {

inline constexpr std::string_view product_name = "Tovi";

inline constexpr std::string_view pet_label = "pet";
inline constexpr double pet_width = 400;
inline constexpr double pet_height = 340;

inline constexpr std::string_view settings_label = "settings";
inline constexpr double settings_width = 560;
inline constexpr double settings_height = 700;
inline constexpr std::string_view default_settings_title = "Tovi · 设置";

inline constexpr std::string_view guide_label = "permissions";
inline constexpr double guide_width = 560;
inline constexpr double guide_height = 620;
inline constexpr std::string_view default_guide_title = "Tovi · 输入监控说明";

} // namespace tovi
