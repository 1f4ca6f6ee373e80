#pragma once

// The X11 global-shortcut service: passive key grabs on the root window through a connection
// of its own, served by one thread that owns that connection.

#include "platform/platform.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace tovi::detail {

// The Linux input key number for a W3C code name; the X11 key code is this plus 8.
[[nodiscard]] std::optional<unsigned> evdev_code_of(std::string_view code);

class x11_shortcut_service final : public shortcut_service {
public:
    x11_shortcut_service();
    x11_shortcut_service(const x11_shortcut_service&) = delete;
    x11_shortcut_service& operator=(const x11_shortcut_service&) = delete;
    // Releases every grab and closes the connection.
    ~x11_shortcut_service() override;

    bool start(handler on_shortcut) override;
    // A combination this program already holds is counted, not grabbed again; it stays grabbed
    // until unregistered as often as it was registered.
    result<> register_shortcut(const Shortcut& shortcut) override;
    result<> unregister_shortcut(const Shortcut& shortcut) override;
    void stop() override;

private:
    struct impl;
    std::unique_ptr<impl> m_impl;
};

[[nodiscard]] std::unique_ptr<shortcut_service> make_x11_shortcut_service();

} // namespace tovi::detail
