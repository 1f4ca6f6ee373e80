#include "platform/state_queue.hpp"

namespace tovi {
namespace {

std::set<std::string> keys_of(const json& state) {
    std::set<std::string> keys;
    const auto it = state.find("keys");
    if (it == state.end() || !it->is_array()) {
        return keys;
    }
    for (const auto& key : *it) {
        if (key.is_string()) {
            keys.insert(key.get<std::string>());
        }
    }
    return keys;
}

// A secret field shows no key names at all, lost ones included.
bool is_secure(const json& state) {
    const auto it = state.find("secure");
    return it != state.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

bool state_queue::offer(const json& state) {
    const bool fresh = !m_latest.has_value();
    if (m_latest) {
        for (auto& key : keys_of(*m_latest)) {
            m_lost.insert(std::move(key));
        }
    }
    for (const auto& key : keys_of(state)) {
        m_lost.erase(key);
    }
    if (is_secure(state)) {
        m_lost.clear();
    }
    m_latest = state;
    return fresh;
}

std::optional<std::string> state_queue::take() {
    if (!m_latest) {
        return std::nullopt;
    }
    if (!m_lost.empty()) {
        json with_lost = *m_latest;
        auto keys = keys_of(with_lost);
        keys.merge(m_lost);
        m_lost.clear();
        with_lost["keys"] = keys;
        // The latest stays waiting: it lets go of the lost keys right after.
        return with_lost.dump();
    }
    std::string text = m_latest->dump();
    m_latest.reset();
    return text;
}

} // namespace tovi
