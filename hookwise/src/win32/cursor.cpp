#include <hookwise/hookwise.hpp>

#include <windows.h>

namespace hookwise {
namespace detail {

struct cursor_connection {};

} // namespace detail

std::expected<cursor_sampler, std::string> cursor_sampler::open() {
    return cursor_sampler(std::make_unique<detail::cursor_connection>());
}

std::optional<cursor_position> cursor_sampler::position() noexcept {
    // Physical pixels whatever the process's DPI awareness.
    POINT point{};
    if (!GetPhysicalCursorPos(&point)) {
        return std::nullopt;
    }
    return cursor_position{static_cast<double>(point.x), static_cast<double>(point.y)};
}

cursor_sampler::cursor_sampler(std::unique_ptr<detail::cursor_connection> connection) noexcept
    : m_connection(std::move(connection)) {}
cursor_sampler::cursor_sampler(cursor_sampler&&) noexcept = default;
cursor_sampler& cursor_sampler::operator=(cursor_sampler&&) noexcept = default;
cursor_sampler::~cursor_sampler() = default;

} // namespace hookwise
