#pragma once

// The global-shortcut service of the desktop portal, for Wayland sessions where no program may
// grab keys: the compositor owns them, lets the user confirm or change each combination, and
// tells us when one goes down and up.

#include "linux/portal_trigger.hpp"
#include "platform/platform.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovi::detail {

inline constexpr std::string_view portal_default_description = "切换隐私模式";

struct portal_shortcut_options {
    // What the desktop shows the user beside each combination it asks about, asked for at each
    // bind so that it follows the user's language; nothing or an empty text gives the default.
    std::function<std::string()> description;
    // How long one portal request may take: binding may wait for the user in a dialog.
    std::chrono::milliseconds response_timeout = std::chrono::seconds(60);
    // When the desktop ends our session or the portal restarts, the set is bound again after
    // the first wait, each failure doubling it up to the longest; a portal that comes back is
    // tried at once.
    std::chrono::milliseconds rebind_first_wait = std::chrono::seconds(1);
    std::chrono::milliseconds rebind_longest_wait = std::chrono::seconds(60);
};

// Whether the session bus has a desktop portal with the global-shortcuts interface; gives up
// (false) after about a second.
[[nodiscard]] bool portal_offers_global_shortcuts();

// The service on a session-bus connection of its own, with one thread that receives the portal's
// signals and runs the handler. `start` fails where the portal lacks the interface. Registering
// asks the portal to bind the whole set anew and waits for its answer, which may take as long as
// the user does (up to the options' timeout): keep it off the UI thread where that matters, and
// never call it from the handler. A combination the portal leaves out of its answer is reported
// as held by another program. When the desktop ends the session or the portal restarts, the set
// is bound again by a thread of the service's own, and the claims watcher hears of both.
// Stopping is final.
[[nodiscard]] std::unique_ptr<shortcut_service> make_portal_shortcut_service(portal_shortcut_options options = {});

} // namespace tovi::detail
