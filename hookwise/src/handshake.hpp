#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace hookwise::detail {

// The one-message channel through which the hook thread tells its starter whether
// capture is in place. Either side may walk away: the starter when its deadline
// passes, the hook thread when it ends without a word.
template <typename Error> class basic_install_handshake {
public:
    using result_type = std::expected<void, Error>;

    // Delivers the result; false when the starter has already given up.
    bool send(result_type result) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_abandoned || m_result) {
                return false;
            }
            m_result = std::move(result);
        }
        m_ready.notify_one();
        return true;
    }

    // Marks that the hook thread will send nothing any more.
    void close_sender() {
        {
            const std::lock_guard lock(m_mutex);
            m_sender_gone = true;
        }
        m_ready.notify_one();
    }

    // The result, or nothing when the deadline passed or the sender went away
    // first; in that case later sends fail, so the hook thread knows to quit.
    std::optional<result_type> receive_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_until(lock, deadline, [&] { return m_result.has_value() || m_sender_gone; });
        if (!m_result) {
            m_abandoned = true;
            return std::nullopt;
        }
        return std::move(m_result);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<result_type> m_result;
    bool m_sender_gone = false;
    bool m_abandoned = false;
};

// Closes the sending side however the hook thread body ends.
template <typename Error> class basic_handshake_sender {
public:
    explicit basic_handshake_sender(std::shared_ptr<basic_install_handshake<Error>> handshake) noexcept
        : m_handshake(std::move(handshake)) {}
    basic_handshake_sender(const basic_handshake_sender&) = delete;
    basic_handshake_sender& operator=(const basic_handshake_sender&) = delete;
    ~basic_handshake_sender() { m_handshake->close_sender(); }

    bool send(typename basic_install_handshake<Error>::result_type result) {
        return m_handshake->send(std::move(result));
    }

private:
    std::shared_ptr<basic_install_handshake<Error>> m_handshake;
};

using install_handshake = basic_install_handshake<std::string>;
using install_result = install_handshake::result_type;
using handshake_sender = basic_handshake_sender<std::string>;

} // namespace hookwise::detail
