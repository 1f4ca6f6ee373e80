#include "../cursor.hpp"

#include "evdev.hpp"
#include "pointer_motion.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace hookwise::detail {
namespace {

using evdev::input_node;

// An absolute axis's whole range spans about a screen's width, so a finger crossing a
// touchpad moves as far as a mouse crossing the screen.
constexpr double absolute_span = 1920.0;

bool keeps_pointers(const evdev::device_roles& roles) noexcept {
    return roles.pointer;
}

constexpr bool is_contact_code(unsigned code) noexcept {
    return (code >= BTN_TOOL_PEN && code <= BTN_TOOL_QUINTTAP) || code == BTN_TOUCH ||
           (code >= BTN_TOOL_DOUBLETAP && code <= BTN_TOOL_QUADTAP);
}

// Tools that move the cursor while hovering, before they touch.
constexpr bool is_hovering_tool(unsigned code) noexcept {
    return code >= BTN_TOOL_PEN && code <= BTN_TOOL_LENS && code != BTN_TOOL_FINGER;
}

// In doubles: a device may declare an axis from INT_MIN to INT_MAX, whose span overflows an int.
double scale_of(const evdev::axis_range& range) noexcept {
    const double span = static_cast<double>(range.maximum) - static_cast<double>(range.minimum);
    return span > 0 ? absolute_span / span : 1.0;
}

class pointer_source {
public:
    explicit pointer_source(input_node node)
        : m_node(std::move(node)), m_motion(m_node.caps.x, m_node.caps.y, evdev::has_contact(m_node.caps)) {}

    const input_node& node() const noexcept { return m_node; }

    // Adds this device's motion since the last call to `x` and `y`.
    evdev::read_status read(double& x, double& y) {
        return evdev::drain(m_node, [&](std::span<const input_event> records, auto) {
            for (const auto& record : records) {
                m_motion.handle(record, x, y);
            }
        });
    }

private:
    input_node m_node;
    evdev::pointer_motion m_motion;
};

class evdev_cursor final : public cursor_connection {
public:
    evdev_cursor(evdev::node_watch watch, std::vector<input_node> nodes) : m_watch(std::move(watch)) {
        for (auto& node : nodes) {
            m_pointers.emplace_back(std::move(node));
        }
    }

    std::optional<cursor_position> position() noexcept override {
        try {
            follow_directory();
            std::erase_if(m_pointers,
                          [&](pointer_source& pointer) { return pointer.read(m_x, m_y) == evdev::read_status::gone; });
        } catch (...) {
            // Out of memory while following a new device: the position so far still holds.
        }
        return cursor_position{m_x, m_y};
    }

private:
    void follow_directory() {
        auto changes = m_watch.read_changes([&](std::string_view name) {
            return std::ranges::any_of(m_pointers,
                                       [&](const pointer_source& pointer) { return pointer.node().name == name; });
        });
        for (const auto& name : changes.removed) {
            std::erase_if(m_pointers, [&](const pointer_source& pointer) { return pointer.node().name == name; });
        }
        for (auto& node : changes.added) {
            m_pointers.emplace_back(std::move(node));
        }
    }

    evdev::node_watch m_watch;
    std::vector<pointer_source> m_pointers;
    double m_x = 0;
    double m_y = 0;
};

// Reads the position a reader capture keeps; nothing once that capture is over, as from a
// display that closed.
class reader_cursor final : public cursor_connection {
public:
    explicit reader_cursor(std::shared_ptr<const evdev::shared_position> position) noexcept
        : m_position(std::move(position)) {}

    std::optional<cursor_position> position() noexcept override {
        const auto now = m_position->read();
        if (!now) {
            return std::nullopt;
        }
        return cursor_position{now->first, now->second};
    }

private:
    std::shared_ptr<const evdev::shared_position> m_position;
};

} // namespace

namespace evdev {

pointer_motion::pointer_motion(axis_range x, axis_range y, bool has_contact) noexcept
    : m_has_contact(has_contact), m_x{scale_of(x), {}, {}}, m_y{scale_of(y), {}, {}} {}

void pointer_motion::set_y_range(axis_range y) noexcept {
    m_y = {scale_of(y), {}, {}};
}

double pointer_motion::absolute_axis::advance() noexcept {
    double moved = 0;
    if (value && anchor) {
        moved = (static_cast<double>(*value) - static_cast<double>(*anchor)) * scale;
    }
    anchor = value;
    return moved;
}

void pointer_motion::handle(const input_event& record, double& x, double& y) noexcept {
    if (m_dropping) {
        if (record.type == EV_SYN && record.code == SYN_REPORT) {
            m_dropping = false;
            // The axes' values of the lost frames are unknown: measure afresh.
            m_x = {m_x.scale, {}, {}};
            m_y = {m_y.scale, {}, {}};
        }
        return;
    }
    switch (record.type) {
    case EV_REL:
        if (record.code == REL_X) {
            x += record.value;
        } else if (record.code == REL_Y) {
            y += record.value;
        }
        break;
    case EV_ABS:
        if (record.code == ABS_X) {
            m_x.value = record.value;
        } else if (record.code == ABS_Y) {
            m_y.value = record.value;
        }
        break;
    case EV_KEY:
        if (record.code == BTN_TOUCH) {
            m_touching = record.value != 0;
        } else if (is_hovering_tool(record.code)) {
            m_hovering = record.value != 0;
        }
        m_has_contact = m_has_contact || record.code == BTN_TOUCH || is_hovering_tool(record.code);
        m_contact_changed = m_contact_changed || is_contact_code(record.code);
        break;
    case EV_SYN:
        if (record.code == SYN_DROPPED) {
            m_dropping = true;
        } else if (record.code == SYN_REPORT) {
            end_frame(x, y);
        }
        break;
    default:
        break;
    }
}

// The kernel sends only the axes that changed, in any order within a frame; the frame's end is
// where contact and position agree.
void pointer_motion::end_frame(double& x, double& y) noexcept {
    const bool tracking = !m_has_contact || m_touching || m_hovering;
    if (!tracking) {
        m_x.anchor.reset();
        m_y.anchor.reset();
    } else if (m_contact_changed) {
        // Touching down, or a finger more or less: the emulated position may jump.
        m_x.anchor = m_x.value;
        m_y.anchor = m_y.value;
    } else {
        x += m_x.advance();
        y += m_y.advance();
    }
    m_contact_changed = false;
}

bool has_contact(const capabilities& caps) noexcept {
    bool contact = caps.keys[BTN_TOUCH];
    for (unsigned code = BTN_TOOL_PEN; code <= BTN_TOOL_LENS; ++code) {
        contact = contact || (is_hovering_tool(code) && caps.keys[code]);
    }
    return contact;
}

} // namespace evdev

cursor_result open_evdev_cursor(evdev::options options) {
    auto watch = evdev::node_watch::open(std::move(options), keeps_pointers);
    if (!watch) {
        return std::unexpected(std::move(watch.error()));
    }
    auto scan = watch->scan();
    if (scan.nodes.empty()) {
        std::string text(no_readable_pointer_text);
        if (scan.denied > 0) {
            text += permission_denied_suffix;
        }
        return std::unexpected(std::move(text));
    }
    return std::make_unique<evdev_cursor>(std::move(*watch), std::move(scan.nodes));
}

cursor_result open_reader_cursor(std::shared_ptr<const evdev::shared_position> position) {
    return std::make_unique<reader_cursor>(std::move(position));
}

} // namespace hookwise::detail
