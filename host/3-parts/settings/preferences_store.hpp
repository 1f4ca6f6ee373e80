#pragma once

#include "platform/platform.hpp"
#include "settings/preferences.hpp"
#include "settings/settings_host.hpp"

#include <functional>
#include <string_view>

namespace tovi {

inline constexpr std::string_view settings_unavailable_error = "设置不可用";
inline constexpr std::string_view shortcut_format_error = "快捷键格式无效，例如 CommandOrControl+Alt+P";
inline constexpr std::string_view shortcut_taken_error = "快捷键无法注册：组合可能被占用。原快捷键保持不变。";
inline constexpr std::string_view save_failed_error = "设置保存失败，请检查本机存储权限";

inline constexpr std::string_view preferences_file_name = "preferences.json";
inline constexpr std::string_view preferences_temporary_name = "preferences.tmp";
inline constexpr std::string_view tray_id = "tovi-tray";
inline constexpr std::string_view tooltip_privacy_on = "Tovi · 隐私模式";
inline constexpr std::string_view tooltip_privacy_off = "Tovi";

struct PreferencesResponse {
    Preferences preferences;
    bool shortcut_available = false;
    bool shortcut_pending = false;
    bool password_detection = true;

    bool operator==(const PreferencesResponse&) const = default;
};

// {"preferences": …, "shortcutAvailable": …}
[[nodiscard]] json response_to_json(const PreferencesResponse& response);

// Start-up step: reads or defaults the record, makes it current, sizes the pet. Its shortcut is
// claimed after, by register_privacy_shortcut on a worker.
result<> load_preferences(settings_host& host);

// Claims the loaded record's shortcut, however long the desktop takes, then tells the settings
// window ("shortcut:status"). For a worker, once the pet and tray are up.
void register_privacy_shortcut(settings_host& host);

// The desktop took the claimed shortcut back or gave it back (a portal session ended, then was
// bound again): whether it is active follows, and the settings window is told.
void privacy_shortcut_claims_changed(settings_host& host, bool working);

// The current record and whether its shortcut is active.
[[nodiscard]] result<PreferencesResponse> get_preferences(settings_host& host);

// Validates, re-registers a changed shortcut, writes the file, makes the record current, announces it.
// Privacy being turned on is made current and announced before the write, and stays on if it fails.
[[nodiscard]] result<PreferencesResponse> save_preferences(settings_host& host, Preferences preferences);

// As above, with the record built from the current one under the save lock. Privacy mode is
// always what the user last asked for (ask_privacy, flip_privacy), whatever the record built.
using next_record = std::function<result<Preferences>(const Preferences& current)>;
[[nodiscard]] result<PreferencesResponse> save_preferences_with(settings_host& host, const next_record& make_next);

// The user asks for privacy on or off; on takes effect at once, ahead of the save that records it.
void ask_privacy(settings_host& host, bool on);
// The user toggles privacy: the opposite of what they last asked for. Returns the new wish.
bool flip_privacy(settings_host& host);

// Adds "get_preferences" (main thread) and "set_preferences" (worker).
void add_preferences_commands(command_table& table, settings_host& host);

} // namespace tovi
