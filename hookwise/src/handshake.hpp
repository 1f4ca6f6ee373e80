#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

namespace hookwise::detail {

using install_result = std::expected<void, std::string>;

// The one-message channel through which the hook thread tells its starter whether
// capture is in place. Either side may walk away: the starter when its deadline
// passes, the hook thread when it ends without a word.
class install_handshake {
public:
    // Delivers the result; false when the starter has already given up.
    bool send(install_result result) {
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
    std::optional<install_result> receive_until(std::chrono::steady_clock::time_point deadline) {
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
    std::optional<install_result> m_result;
    bool m_sender_gone = false;
    bool m_abandoned = false;
};

// Closes the sending side however the hook thread body ends.
class handshake_sender {
public:
    explicit handshake_sender(std::shared_ptr<install_handshake> handshake) noexcept
        : m_handshake(std::move(handshake)) {}
    handshake_sender(const handshake_sender&) = delete;
    handshake_sender& operator=(const handshake_sender&) = delete;
    ~handshake_sender() { m_handshake->close_sender(); }

    bool send(install_result result) { return m_handshake->send(std::move(result)); }

private:
    std::shared_ptr<install_handshake> m_handshake;
};

} // namespace hookwise::detail
