#include "windows/stand_down.hpp"

#include "base/windows.hpp"

#include <algorithm>
#include <iostream>

namespace tovi {

namespace {

constexpr std::string_view stand_down_failure = "无法让桌宠让位：";

std::int64_t right_of(const monitor_rect& r) {
    return std::int64_t{r.x} + r.width;
}
std::int64_t bottom_of(const monitor_rect& r) {
    return std::int64_t{r.y} + r.height;
}

std::int64_t overlap(const monitor_rect& a, const monitor_rect& b) {
    const std::int64_t wide = std::min(right_of(a), right_of(b)) - std::max<std::int64_t>(a.x, b.x);
    const std::int64_t high = std::min(bottom_of(a), bottom_of(b)) - std::max<std::int64_t>(a.y, b.y);
    return wide > 0 && high > 0 ? wide * high : 0;
}

bool contains(const monitor_rect& r, std::int64_t x, std::int64_t y) {
    return x >= r.x && x < right_of(r) && y >= r.y && y < bottom_of(r);
}

} // namespace

std::optional<monitor_rect> monitor_under(const monitor_rect& window, std::span<const monitor_rect> monitors) {
    const std::int64_t centre_x = window.x + std::int64_t{window.width} / 2;
    const std::int64_t centre_y = window.y + std::int64_t{window.height} / 2;
    for (const auto& monitor : monitors) {
        if (contains(monitor, centre_x, centre_y)) {
            return monitor;
        }
    }
    // Across a gap between monitors, or hanging off the desk: the one that shows most of it.
    std::optional<monitor_rect> best;
    std::int64_t best_area = 0;
    for (const auto& monitor : monitors) {
        if (const auto area = overlap(window, monitor); area > best_area) {
            best = monitor;
            best_area = area;
        }
    }
    return best;
}

bool covers(const monitor_rect& outer, const monitor_rect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && right_of(outer) >= right_of(inner) &&
           bottom_of(outer) >= bottom_of(inner);
}

bool takes_over(const front_window& front, const monitor_rect& monitor, std::span<const monitor_rect> monitors) {
    if (monitor.width == 0 || monitor.height == 0) {
        return false;
    }
    if (covers(front.bounds, monitor)) {
        // A framed window that covers the monitor keeps its frame on screen somewhere (a maximised
        // window leaves its title bar); only a frameless or full-screen one hides everything.
        return front.full_screen || !front.decorated;
    }
    if (!front.full_screen) {
        return false;
    }
    // Full screen on one monitor of several: the one the window manager gave it.
    const auto own = monitor_under(front.bounds, monitors);
    return own && *own == monitor;
}

std::optional<monitor_rect> stand_down::pet_bounds() {
    // A hidden window stays where it was hidden; the desktop may not say where that is.
    if (const auto visible = m_ui.is_window_visible(pet_label); visible && *visible) {
        if (const auto bounds = m_ui.window_bounds(pet_label)) {
            m_pet = *bounds;
        }
    }
    return m_pet;
}

void stand_down::decide() {
    std::optional<std::uint64_t> taken_by;
    if (m_enabled && m_front && m_ui.has_window(pet_label)) {
        const auto monitors = m_ui.monitors();
        const auto pet = pet_bounds();
        if (monitors && pet) {
            if (const auto monitor = monitor_under(*pet, *monitors);
                monitor && takes_over(*m_front, *monitor, *monitors)) {
                taken_by = m_front->id;
            }
        }
    }
    m_taken_by = taken_by;
    // The user's choice holds until that window is seen in front no longer full screen, or
    // another window takes the monitor. Showing the cat gives it the focus, and the user may
    // look elsewhere and come back: neither ends the choice.
    if (m_shown_over && taken_by != m_shown_over && (taken_by || (m_front && m_front->id == *m_shown_over))) {
        m_shown_over.reset();
    }

    if (taken_by && taken_by != m_shown_over) {
        if (m_hidden_by_us) {
            return;
        }
        const auto visible = m_ui.is_window_visible(pet_label);
        // Hidden by the user already: theirs to show again, not ours.
        if (!visible || !*visible) {
            return;
        }
        if (const auto hidden = m_ui.hide_window(pet_label); !hidden) {
            std::cerr << stand_down_failure << hidden.error() << '\n';
            return;
        }
        m_hidden_by_us = true;
    } else if (m_hidden_by_us) {
        m_hidden_by_us = false;
        // Back without taking the focus from the window the user is in.
        if (const auto shown = m_ui.reveal_window(pet_label); !shown) {
            std::cerr << stand_down_failure << shown.error() << '\n';
        }
    }
}

void stand_down::front_changed(const std::optional<front_window>& front) {
    m_front = front;
    decide();
}

void stand_down::set_enabled(bool on) {
    if (on == m_enabled) {
        return;
    }
    m_enabled = on;
    decide();
}

void stand_down::shown_by_user() {
    m_hidden_by_us = false;
    m_shown_over = m_taken_by;
}

void stand_down::hidden_by_user() {
    m_hidden_by_us = false;
}

} // namespace tovi
