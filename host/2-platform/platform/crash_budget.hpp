#pragma once

// Without its web process a window is an empty rectangle that swallows clicks, so a page whose
// process ended is loaded again; one that keeps crashing is not reloaded in a loop: after three
// crashes in a minute its window is given up (hidden) until the user shows it again.

#include <chrono>
#include <cstddef>
#include <deque>

namespace tovi {

class crash_budget {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::size_t allowed = 3;
    static constexpr clock::duration window = std::chrono::minutes(1);

    enum class verdict { reload, give_up };

    // One more crash at `now`; a given-up window stays so until `shown_again`.
    verdict crashed(clock::time_point now);
    [[nodiscard]] bool given_up() const noexcept { return m_given_up; }
    // The user showed the window: true when it had been given up and must be loaded again.
    bool shown_again();

private:
    std::deque<clock::time_point> m_crashes; // in the last `window`
    bool m_given_up = false;
};

} // namespace tovi
