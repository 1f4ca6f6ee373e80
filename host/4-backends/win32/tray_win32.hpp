#pragma once

// Native pop-up menus and the notification-area icon of Windows.

#include "platform/platform.hpp"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tovi::detail {

// What menus need of the program's UI thread, which owns their windows and pumps their messages.
class win32_ui_access {
public:
    virtual ~win32_ui_access() = default;
    // Runs the closure on the UI thread and waits for it (inline when already there); false when
    // the event loop has ended and the closure did not run.
    virtual bool run_on_ui_and_wait(const std::function<void()>& task) = 0;
    // The shown or hidden top-level window with this label, or null.
    virtual HWND window_of(std::string_view label) = 0;
};

// Menus and the tray icon. The host itself is used on the UI thread only; its menus may be used
// from any thread.
class win32_tray_host {
public:
    // The icon's id among this program's icons, and the message its events come in.
    static constexpr UINT icon_id = 1;
    static constexpr UINT icon_message = WM_APP + 1;

    explicit win32_tray_host(win32_ui_access& ui);
    win32_tray_host(const win32_tray_host&) = delete;
    win32_tray_host& operator=(const win32_tray_host&) = delete;
    // Removes the icon.
    ~win32_tray_host();

    // A pop-up menu; a chosen entry's id reaches on_click on the UI thread, from the event loop.
    result<std::shared_ptr<menu>> create_menu(std::vector<menu_entry> entries,
                                              std::function<void(std::string_view id)> on_click);
    // Adds the icon, whose clicks open the menu. When no taskbar runs yet (early at login), the
    // icon is added as soon as one starts; it is added again whenever the taskbar restarts.
    result<> create_tray(const tray_properties& properties);
    // Does nothing while no icon with this id exists.
    result<> set_tooltip(std::string_view id, std::string_view text);
    // Takes the icon out of the notification area for good, as at exit: a taskbar left with the
    // icon of a program that has gone shows it until the pointer passes over it.
    void remove_tray();

    // The window the icon's events go to; null before the icon is created.
    [[nodiscard]] HWND icon_window() const;

private:
    struct impl;
    std::unique_ptr<impl> m_impl;
};

struct icon_destroyer {
    void operator()(HICON icon) const noexcept { DestroyIcon(icon); }
};
using unique_icon = std::unique_ptr<std::remove_pointer_t<HICON>, icon_destroyer>;

// An icon of the image's own size from PNG bytes, with its transparency.
[[nodiscard]] result<unique_icon> icon_from_png(std::span<const std::uint8_t> png);

// The native menu behind a menu this host built; null for any other menu.
[[nodiscard]] HMENU native_menu_of(const menu& entries);

} // namespace tovi::detail
