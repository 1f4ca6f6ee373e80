#pragma once

// The cat stands down while a film, a game or a slide show fills the monitor it sits on: the pet
// window is hidden for as long as that window is in front, and comes back where it was after.

#include "platform/front_window.hpp"
#include "platform/platform.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace tovi {

// The monitor that shows most of the rectangle, the one holding its centre first; nothing when
// it lies on none.
[[nodiscard]] std::optional<monitor_rect> monitor_under(const monitor_rect& window,
                                                        std::span<const monitor_rect> monitors);

// Whether `outer` covers every pixel of `inner`.
[[nodiscard]] bool covers(const monitor_rect& outer, const monitor_rect& inner);

// Whether the window in front takes `monitor` over: it says it is full screen and that monitor is
// the one it is on (or it spans it), or it has no frame and covers the whole monitor.
[[nodiscard]] bool takes_over(const front_window& front, const monitor_rect& monitor,
                              std::span<const monitor_rect> monitors);

// Hides and shows the pet window as the window in front changes. UI thread only. Nothing of
// this is ever written anywhere: after a restart the cat is shown.
class stand_down {
public:
    stand_down(platform& ui, bool enabled) : m_ui(ui), m_enabled(enabled) {}

    // What is in front now.
    void front_changed(const std::optional<front_window>& front);
    // The user's setting; off brings a cat that stood down back at once.
    void set_enabled(bool on);
    // The user showed the pet (from the menu): over a window that took its monitor over, it
    // stays shown until that window is seen in front no longer full screen, or another takes over.
    void shown_by_user();
    // The user hid the pet: it stays hidden whatever comes and goes in front.
    void hidden_by_user();

    // Whether the pet is hidden now because of the window in front.
    [[nodiscard]] bool standing_down() const { return m_hidden_by_us; }

private:
    void decide();
    std::optional<monitor_rect> pet_bounds();

    platform& m_ui;
    bool m_enabled;
    std::optional<front_window> m_front;
    // Where the pet was last seen; a hidden window's place is the one it was hidden at.
    std::optional<monitor_rect> m_pet;
    // The window that takes the pet's monitor over now, if any.
    std::optional<std::uint64_t> m_taken_by;
    // The window the user chose to keep the cat over.
    std::optional<std::uint64_t> m_shown_over;
    bool m_hidden_by_us = false;
};

} // namespace tovi
