#pragma once

#include "devices.hpp"

#include <linux/input.h>

#include <mutex>
#include <optional>
#include <utility>

namespace hookwise::detail::evdev {

// The motion of one pointer, summed into a position, from its records as the kernel sends them:
// relative axes count as they come, absolute ones by the distance between consecutive samples of
// one contact (where a finger lands says nothing about where the cursor is).
class pointer_motion {
public:
    // `has_contact`: the device says when it touches or hovers (a touchpad, a pen), and its
    // absolute axes move the cursor only then. A device whose capabilities are not known learns
    // that from its first touch or hover.
    pointer_motion(axis_range x, axis_range y, bool has_contact) noexcept;

    // The range of ABS_Y, when it comes apart from the rest.
    void set_y_range(axis_range y) noexcept;

    // Adds the motion `record` completes to `x` and `y`.
    void handle(const input_event& record, double& x, double& y) noexcept;

private:
    struct absolute_axis {
        double scale = 1.0;
        std::optional<int> value;  // the latest sample
        std::optional<int> anchor; // the sample the last motion was measured to

        double advance() noexcept;
    };

    void end_frame(double& x, double& y) noexcept;

    bool m_has_contact;
    bool m_touching = false;
    bool m_hovering = false;
    bool m_contact_changed = false;
    bool m_dropping = false;
    absolute_axis m_x;
    absolute_axis m_y;
};

// Whether a device with these capabilities says when it touches or hovers.
bool has_contact(const capabilities& caps) noexcept;

// The position a reader capture sums from its pointers, for the samplers on other threads; it
// cannot be read once the capture is over.
class shared_position {
public:
    void add(double x, double y) noexcept {
        const std::scoped_lock lock(m_mutex);
        m_x += x;
        m_y += y;
    }
    void end() noexcept {
        const std::scoped_lock lock(m_mutex);
        m_ended = true;
    }
    // The sum so far, or nothing once the capture ended.
    std::optional<std::pair<double, double>> read() const noexcept {
        const std::scoped_lock lock(m_mutex);
        if (m_ended) {
            return std::nullopt;
        }
        return std::pair(m_x, m_y);
    }

private:
    mutable std::mutex m_mutex;
    double m_x = 0;
    double m_y = 0;
    bool m_ended = false;
};

} // namespace hookwise::detail::evdev
