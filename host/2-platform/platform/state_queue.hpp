#pragma once

// The held keys' state on its way to a page that is behind: only the latest state is worth
// sending, except that a key pressed and released while the page was behind must still light.

#include "base/result.hpp"

#include <optional>
#include <set>
#include <string>

namespace tovi {

class state_queue {
public:
    // A new state replaces the one waiting; keys it no longer holds are remembered. True when
    // nothing was waiting, so the caller has a delivery to arrange.
    bool offer(const json& state);

    // What to send next: while keys were lost, the latest state with them added (so they light
    // and the paw taps them), then the latest itself; nothing when nothing waits.
    std::optional<std::string> take();

    [[nodiscard]] bool waiting() const noexcept { return m_latest.has_value(); }

private:
    std::optional<json> m_latest;
    std::set<std::string> m_lost; // keys of replaced states that the latest no longer holds
};

} // namespace tovi
