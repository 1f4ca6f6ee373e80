#pragma once

// The settings and permission-guide windows: at most one of each, opened on
// demand and brought to the front when asked for again.

#include "base/windows.hpp"
#include "platform/platform.hpp"

#include <string_view>

namespace tovi {

class SettingsState;

inline constexpr std::string_view open_settings_error = "无法打开设置";
inline constexpr std::string_view show_guide_error = "无法显示权限说明";
inline constexpr std::string_view focus_guide_error = "无法聚焦权限说明";
inline constexpr std::string_view create_guide_error = "无法创建权限说明窗口";
inline constexpr std::string_view close_settings_error = "无法关闭设置";
inline constexpr std::string_view close_guide_error = "无法关闭权限说明";

// Shows and focuses the settings window, creating it with the stored title; waits for the UI thread.
[[nodiscard]] result<> open_settings_window(platform& ui, SettingsState& settings);

// Shows and focuses the guide window, creating it with the stored title; waits for the UI thread.
[[nodiscard]] result<> open_input_guide_window(platform& ui, SettingsState& settings);

// Adds "show_settings" and "show_input_guide" (workers), "dismiss_settings" and "dismiss_input_guide" (main thread).
void add_aux_window_commands(command_table& table, platform& ui, SettingsState& settings);

} // namespace tovi
