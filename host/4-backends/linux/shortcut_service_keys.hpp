#pragma once

// Global shortcuts recognised in a stream of raw key events, for desktops that let no program
// claim a combination (Wayland without the shortcuts portal). Nothing is claimed: the keys still
// reach the focused program as well.

#include "input/input_source.hpp"
#include "platform/platform.hpp"
#include "platform/shortcut_core.hpp"
#include <hookwise/hookwise.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tovi {

struct shortcut_report {
    Shortcut shortcut;
    shortcut_state state;
    bool operator==(const shortcut_report&) const = default;
};

// Tracks the held keys of one keyboard stream and tells when a registered combination goes down
// and up. Not thread-safe: one feeder at a time.
class shortcut_matcher {
public:
    // Counted: a combination added twice stays until removed twice. Fails for a key the event
    // stream cannot name.
    result<> add(const Shortcut& shortcut);
    result<> remove(const Shortcut& shortcut);

    // Pressed when a registered combination's key goes down with exactly its modifiers held (either
    // side of each), released when that key goes up; nothing for any other event.
    std::optional<shortcut_report> feed(const hookwise::HookEvent& event);

private:
    shortcut_claims<std::pair<std::uint8_t, hookwise::Key>> m_registered;
    std::array<bool, hookwise::key_count> m_down{}; // by Key, modifiers included
    std::map<hookwise::Key, Shortcut> m_reported;   // key → the combination whose press went out
};

// Starts a capture that calls the callback on its hook thread for every event, as
// input_source::start_hooks does.
using key_capture_starter =
    std::function<std::expected<std::unique_ptr<capture_listener>, capture_failure>(hookwise::HookCallback)>;

// The shortcut service on a capture of its own, started by `start`. The handler runs on a thread
// of the service's own, never on the hook thread. Registration never finds a combination taken;
// it fails only for a key the stream cannot name. Stopping is final.
[[nodiscard]] std::unique_ptr<shortcut_service> make_key_stream_shortcut_service(key_capture_starter start_capture);

} // namespace tovi
