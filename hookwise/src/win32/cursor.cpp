#include "cursor.hpp"

#include <windows.h>

namespace hookwise::detail {
namespace {

class win32_cursor final : public cursor_connection {
public:
    std::optional<cursor_position> position() noexcept override {
        // Physical pixels whatever the process's DPI awareness.
        POINT point{};
        if (!GetPhysicalCursorPos(&point)) {
            return std::nullopt;
        }
        return cursor_position{static_cast<double>(point.x), static_cast<double>(point.y)};
    }
};

} // namespace

cursor_result open_win32_cursor() {
    return std::make_unique<win32_cursor>();
}

} // namespace hookwise::detail
