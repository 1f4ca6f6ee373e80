#include "platform/crash_budget.hpp"

namespace tovi {

crash_budget::verdict crash_budget::crashed(clock::time_point now) {
    while (!m_crashes.empty() && now - m_crashes.front() > window) {
        m_crashes.pop_front();
    }
    if (m_crashes.size() >= allowed) {
        m_given_up = true;
        return verdict::give_up;
    }
    m_crashes.push_back(now);
    return verdict::reload;
}

bool crash_budget::shown_again() {
    if (!m_given_up) {
        return false;
    }
    m_given_up = false;
    m_crashes.clear();
    return true;
}

} // namespace tovi
