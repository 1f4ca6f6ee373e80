#pragma once

// The page bridge's protocol, apart from any toolkit: what a message from a page asks for,
// whether that page may ask it, and the wording of every refusal. A backend hands over the
// message as JSON text with the calling window and its page's address, and carries out the
// one step that needs the toolkit (replying, running a worker command, starting a drag).

#include "base/commands.hpp"
#include "platform/context.hpp"

#include <set>
#include <string>
#include <string_view>

namespace tovi {

// The origin (scheme://host[:port]) of an address, or empty.
[[nodiscard]] std::string origin_of(std::string_view address);

// The events one window's page has subscribed to.
using event_subscriptions = std::set<std::string, std::less<>>;

// What the backend does with a message once the bridge has read it.
struct bridge_step {
    enum class action { reply, run_on_worker, start_drag };
    action what = action::reply;
    result<json> answer = json(nullptr); // the reply, for `reply`
    command_handler worker;              // for `run_on_worker`: run off the UI thread, reply with its result
    json args = json::object();          // what `worker` is called with
};

// What the bridge checks a message against.
struct bridge_rules {
    const command_table& commands;
    const page_permissions& permissions;
    std::string allowed_origin; // our pages' origin: the bundle's, or the development server's
};

// Reads one message from the page shown in `window` (UI thread): refuses pages of any other
// origin, keeps the window's subscriptions, runs main-thread commands here and hands worker
// commands back to the caller.
[[nodiscard]] bridge_step read_bridge_message(const bridge_rules& rules, std::string_view window,
                                              std::string_view page_address, std::string_view message,
                                              event_subscriptions& subscriptions);

// The script that hands one event to the page. The payload travels as a string the page parses:
// it is data, never code.
[[nodiscard]] std::string delivery_script(std::string_view event, std::string_view payload_text);

} // namespace tovi
