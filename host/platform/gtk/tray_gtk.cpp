#include "platform/gtk/gtk_services.hpp"

namespace tovi::detail {

namespace {

// Until the notification-area icon exists there is no menu to build or show.
class no_tray final : public tray_host {
public:
    result<std::shared_ptr<menu>> create_menu(gtk_platform& /*platform*/, std::vector<menu_entry> /*entries*/,
                                              std::function<void(std::string_view)> /*on_click*/) override {
        return std::unexpected("menus are not available");
    }
    result<> create_tray(const tray_properties& /*properties*/) override {
        return std::unexpected("the notification area is not available");
    }
    result<> set_tooltip(std::string_view /*id*/, std::string_view /*text*/) override { return {}; }
};

} // namespace

std::unique_ptr<tray_host> make_tray_host() { return std::make_unique<no_tray>(); }

} // namespace tovi::detail
