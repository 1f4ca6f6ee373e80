#pragma once

// Seams between the GTK platform and its services, each in a file of its own.

#include "gtk/gtk_platform.hpp"

#include <memory>

namespace tovi::detail {

// Native menus and the notification-area icon (UI thread only).
class tray_host {
public:
    virtual ~tray_host() = default;
    virtual result<std::shared_ptr<menu>> create_menu(gtk_platform& platform, std::vector<menu_entry> entries,
                                                      std::function<void(std::string_view id)> on_click) = 0;
    virtual result<> create_tray(const tray_properties& properties) = 0;
    // Does nothing while no icon with this id exists.
    virtual result<> set_tooltip(std::string_view id, std::string_view text) = 0;
};

std::unique_ptr<tray_host> make_tray_host();

} // namespace tovi::detail
