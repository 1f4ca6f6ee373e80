#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tovi {

// A value behind a mutex that turns unusable when a holder unwinds with an
// exception: whatever it was doing may have left the value half-changed, so
// later callers report the lock as unusable instead of trusting it.
template <class T> class guarded {
public:
    class guard {
    public:
        guard(guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)), m_lock(std::move(other.m_lock)),
              m_exceptions(other.m_exceptions) {}
        guard(const guard&) = delete;
        guard& operator=(const guard&) = delete;
        guard& operator=(guard&&) = delete;
        ~guard() {
            if (m_owner != nullptr && std::uncaught_exceptions() > m_exceptions) {
                m_owner->m_poisoned.store(true);
            }
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend class guarded;
        explicit guard(guarded& owner)
            : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()) {}

        guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    guarded() = default;
    explicit guarded(T value) : m_value(std::move(value)) {}

    // The locked value, or nothing when a previous holder failed while holding it.
    [[nodiscard]] std::optional<guard> lock() {
        guard g(*this);
        if (m_poisoned.load()) {
            return std::nullopt;
        }
        return std::optional<guard>(std::move(g));
    }

    [[nodiscard]] bool poisoned() const { return m_poisoned.load(); }
    // Marks the lock unusable, as a holder that failed would.
    void poison() { m_poisoned.store(true); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};
    T m_value{};
};

} // namespace tovi
