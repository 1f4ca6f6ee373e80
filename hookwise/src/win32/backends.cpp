#include "../cursor.hpp"
#include "../hooks.hpp"
#include "cursor.hpp"

namespace hookwise {

// The Linux capture mechanisms do not exist here; the platform's own hooks are start_hooks(callback).
std::expected<HookHandle, StartError> start_hooks(HookCallback, Backend) {
    return std::unexpected(StartError{StartError::Kind::Failed, "capture backend not available on Windows"});
}

std::expected<HookHandle, StartError> start_hooks(HookCallback, const ReaderCommand&) {
    return std::unexpected(StartError{StartError::Kind::Failed, "capture backend not available on Windows"});
}

namespace detail {
struct reader_session_state {};
} // namespace detail

ReaderSession::ReaderSession(std::unique_ptr<detail::reader_session_state> state) noexcept
    : m_state(std::move(state)) {}
ReaderSession::ReaderSession(ReaderSession&&) noexcept = default;
ReaderSession& ReaderSession::operator=(ReaderSession&&) noexcept = default;
ReaderSession::~ReaderSession() = default;

std::expected<ReaderSession, StartError> spawn_reader(const ReaderCommand&, std::stop_token) {
    return std::unexpected(StartError{StartError::Kind::Failed, "capture backend not available on Windows"});
}

std::expected<HookHandle, StartError> start_hooks(HookCallback, ReaderSession&&) {
    return std::unexpected(StartError{StartError::Kind::Failed, "capture backend not available on Windows"});
}

std::expected<cursor_sampler, std::string> cursor_sampler::open() {
    auto connection = detail::open_win32_cursor();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    return cursor_sampler(std::move(*connection));
}

std::expected<cursor_sampler, std::string> cursor_sampler::open(Backend) {
    return std::unexpected("cursor backend not available on Windows");
}

} // namespace hookwise
