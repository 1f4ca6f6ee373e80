#pragma once

// The tray icon and the menu it shares with the pet window, and the page's menu texts.

#include "platform/platform.hpp"
#include "settings/settings_host.hpp"

#include <atomic>
#include <string_view>

namespace tovi {

class stand_down;

inline constexpr std::string_view menu_unavailable_error = "菜单不可用";
inline constexpr std::string_view menu_popup_error = "无法打开菜单";
inline constexpr std::string_view toggle_pet_failure = "无法切换桌宠显示：";

// Whether the pet page shows the name of the cat's state; off at every start, never saved.
class debug_display {
public:
    // Inverts the flag and returns the new value (UI thread: menu clicks are its only writer).
    bool toggle() {
        const bool next = !m_on.load();
        m_on.store(next);
        return next;
    }
    [[nodiscard]] bool on() const { return m_on.load(); }

private:
    std::atomic<bool> m_on{false};
};

// Setup step: builds the six-entry menu, stores it and the privacy entry, creates the tray icon.
// Showing and hiding the pet from the menu is told to `pet_stand_down`, when given.
[[nodiscard]] result<> build_tray(settings_host& host, stand_down* pet_stand_down = nullptr);

// Shows the pet because the user asked for it (from the menu, or by starting Tovi again): it then
// stays over a window that took its monitor over, as `pet_stand_down` is told when given.
[[nodiscard]] result<> show_pet_for_user(platform& ui, stand_down* pet_stand_down);

// What a click on a menu entry does, from the tray or over the pet (UI thread); unknown ids are ignored.
void handle_menu_event(settings_host& host, debug_display& debug, std::string_view id,
                       stand_down* pet_stand_down = nullptr);

// Adds "show_pet_menu" and "set_menu_labels" (both main thread).
void add_tray_commands(command_table& table, settings_host& host);

} // namespace tovi
