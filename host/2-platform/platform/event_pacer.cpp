#include "platform/event_pacer.hpp"

namespace tovi {

event_delivery delivery_of(std::string_view event) noexcept {
    if (event == "props:state") {
        return event_delivery::latest_state;
    }
    if (event.starts_with("tap:")) {
        return event_delivery::capped;
    }
    return event_delivery::as_sent;
}

bool event_pacer::offer_state(std::string_view label, const json& state) {
    const std::scoped_lock lock(m_mutex);
    auto waiting = m_waiting.find(label);
    if (waiting == m_waiting.end()) {
        waiting = m_waiting.emplace(std::string(label), state_queue{}).first;
    }
    const bool fresh = waiting->second.offer(state);
    const auto sent = m_in_page.find(label);
    return fresh && (sent == m_in_page.end() || sent->second < states_in_page_limit);
}

std::optional<std::string> event_pacer::take_state(std::string_view label) {
    const std::scoped_lock lock(m_mutex);
    auto sent = m_in_page.find(label);
    if (sent != m_in_page.end() && sent->second >= states_in_page_limit) {
        return std::nullopt; // sent once the page has taken in one of those before
    }
    const auto waiting = m_waiting.find(label);
    if (waiting == m_waiting.end()) {
        return std::nullopt;
    }
    auto next = waiting->second.take();
    if (!waiting->second.waiting()) {
        m_waiting.erase(waiting);
    }
    if (!next) {
        return std::nullopt;
    }
    if (sent == m_in_page.end()) {
        sent = m_in_page.emplace(std::string(label), 0).first;
    }
    ++sent->second;
    return next;
}

void event_pacer::state_taken_in(std::string_view label) {
    const std::scoped_lock lock(m_mutex);
    if (const auto sent = m_in_page.find(label); sent != m_in_page.end() && sent->second > 0) {
        --sent->second;
    }
}

bool event_pacer::admit_tap() {
    const std::scoped_lock lock(m_mutex);
    if (m_pending_taps >= pending_taps_limit) {
        return false;
    }
    ++m_pending_taps;
    return true;
}

void event_pacer::tap_run() {
    const std::scoped_lock lock(m_mutex);
    if (m_pending_taps > 0) {
        --m_pending_taps;
    }
}

} // namespace tovi
