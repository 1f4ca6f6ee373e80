#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tovi {

namespace detail {

template <class T> struct channel_state {
    explicit channel_state(std::size_t capacity) : ring(capacity) {}

    std::mutex mutex;
    std::condition_variable ready;
    std::vector<T> ring; // fixed size: sending never allocates
    std::size_t head = 0;
    std::size_t size = 0;
    bool closed = false;
};

} // namespace detail

// The one sending end of a bounded channel; destroying it closes the channel.
template <class T> class channel_sender {
public:
    explicit channel_sender(std::shared_ptr<detail::channel_state<T>> state) : m_state(std::move(state)) {}
    channel_sender(channel_sender&&) noexcept = default;
    channel_sender& operator=(channel_sender&&) = delete;
    channel_sender(const channel_sender&) = delete;
    channel_sender& operator=(const channel_sender&) = delete;
    ~channel_sender() {
        if (m_state) {
            {
                const std::scoped_lock lock(m_state->mutex);
                m_state->closed = true;
            }
            m_state->ready.notify_all();
        }
    }

    // Queues the value without waiting; false (value dropped) when the channel is full.
    bool try_send(T value) noexcept {
        {
            const std::scoped_lock lock(m_state->mutex);
            if (m_state->size == m_state->ring.size()) {
                return false;
            }
            m_state->ring[(m_state->head + m_state->size) % m_state->ring.size()] = std::move(value);
            ++m_state->size;
        }
        m_state->ready.notify_one();
        return true;
    }

private:
    std::shared_ptr<detail::channel_state<T>> m_state;
};

template <class T> class channel_receiver {
public:
    explicit channel_receiver(std::shared_ptr<detail::channel_state<T>> state) : m_state(std::move(state)) {}

    // The next value; nothing once the channel is closed and drained.
    std::optional<T> receive() {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return m_state->size > 0 || m_state->closed; });
        return take(lock);
    }

    // The next value, waiting at most `timeout`; nothing on timeout or when closed and drained.
    std::optional<T> receive_for(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait_for(lock, timeout, [&] { return m_state->size > 0 || m_state->closed; });
        return take(lock);
    }

    [[nodiscard]] bool closed() const {
        const std::scoped_lock lock(m_state->mutex);
        return m_state->closed && m_state->size == 0;
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>&) {
        if (m_state->size == 0) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(m_state->ring[m_state->head]));
        m_state->head = (m_state->head + 1) % m_state->ring.size();
        --m_state->size;
        return value;
    }

    std::shared_ptr<detail::channel_state<T>> m_state;
};

// A bounded queue between one sending and one receiving thread.
template <class T> std::pair<channel_sender<T>, channel_receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::channel_state<T>>(capacity);
    return {channel_sender<T>(state), channel_receiver<T>(state)};
}

} // namespace tovi
