#pragma once

// The menu texts and window titles the pet page sends in the user's language.

#include "platform/platform.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tovi {

inline constexpr std::size_t menu_label_max_code_points = 80;
inline constexpr std::string_view menu_labels_invalid_error = "菜单文字无效";

struct MenuLabels {
    std::string toggle = "显示 / 隐藏Tovi";
    std::string privacy = "隐私模式";
    std::string settings = "设置…";
    std::string guide = "键盘监听与权限说明";
    std::string debug = "调试：显示状态名";
    std::string quit = "退出Tovi";
    std::string settings_title = "Tovi · 设置";
    std::string guide_title = "Tovi · 输入监控说明";

    bool operator==(const MenuLabels&) const = default;
};

// A JSON key of MenuLabels and the member it fills, in the order the texts are checked.
struct menu_label_field {
    std::string_view key;
    std::string MenuLabels::*member;
};

inline constexpr std::array<menu_label_field, 8> menu_label_fields{{
    {"toggle", &MenuLabels::toggle},
    {"privacy", &MenuLabels::privacy},
    {"settings", &MenuLabels::settings},
    {"guide", &MenuLabels::guide},
    {"debug", &MenuLabels::debug},
    {"quit", &MenuLabels::quit},
    {"settingsTitle", &MenuLabels::settings_title},
    {"guideTitle", &MenuLabels::guide_title},
}};

// Reads one JSON object with exactly the eight keys, each once and each a string; the error
// says what is wrong. Lengths are not checked here.
[[nodiscard]] result<MenuLabels> read_menu_labels(std::string_view json_text);

// The same rules for an argument that arrives already parsed.
[[nodiscard]] result<MenuLabels> read_menu_labels_value(const json& value);

// Unicode code points in a UTF-8 text.
[[nodiscard]] std::size_t count_code_points(std::string_view utf8);

// Whether every text is 1 to 80 code points long.
[[nodiscard]] bool menu_labels_valid(const MenuLabels& labels);

} // namespace tovi
