#include "linux/session.hpp"

#include <cstdlib>

namespace tovi {

namespace {

std::string_view variable(const char* name) noexcept {
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view{} : std::string_view(value);
}

} // namespace

desktop_session current_session() noexcept {
    return session_from({variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY")});
}

} // namespace tovi
