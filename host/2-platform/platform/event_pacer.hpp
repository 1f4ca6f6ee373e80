#pragma once

// How events reach a page that may be behind. Input can arrive far faster than a page takes it
// in, and every event sent is work queued for the UI thread and the web process: some events
// are only worth their latest value, some are worth a bounded number, the rest go as sent. The
// backend carries out what this decides; the rules live here, in one place.

#include "base/result.hpp"
#include "platform/state_queue.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

enum class event_delivery {
    as_sent,      // every one, in order
    latest_state, // "props:state": a waiting state is replaced by a newer one (keys it lost still go once)
    capped,       // "tap:…": dropped while too many sent are not yet run by the page
};

// The list of events and how each is delivered.
[[nodiscard]] event_delivery delivery_of(std::string_view event) noexcept;

// The pacing state of every window, shared by the thread that emits and the UI thread that
// delivers.
class event_pacer {
public:
    // A few states on their way let a key pressed and released faster than the page answers
    // still light up; more would only queue work the page is behind on.
    static constexpr int states_in_page_limit = 4;
    // More taps than the paws could ever show.
    static constexpr int pending_taps_limit = 64;

    // A state for the window: true when the caller must arrange a delivery (nothing was waiting
    // and the page has room); otherwise the delivery already arranged, or the page's answer to
    // one in flight, sends it.
    bool offer_state(std::string_view label, const json& state);
    // The state to send now, counted as in the page until `state_taken_in`; nothing when none
    // waits or the page has as many as it may.
    std::optional<std::string> take_state(std::string_view label);
    // The page has taken in one state sent to it.
    void state_taken_in(std::string_view label);

    // Whether a tap may go; one that may is pending until `tap_run`.
    bool admit_tap();
    void tap_run();

private:
    std::mutex m_mutex;
    std::map<std::string, state_queue, std::less<>> m_waiting;
    std::map<std::string, int, std::less<>> m_in_page;
    int m_pending_taps = 0;
};

} // namespace tovi
