#pragma once

// What every global-shortcut service does the same way, whatever claims the keys for it: a
// combination claimed twice is held until let go twice, calls before the start and after the stop
// are refused with the same words, and the service knows its own thread (the one its handler runs
// on), where a call cannot wait for that thread. Each backend keeps only its grab, its release and
// its loop.

#include "base/result.hpp"
#include "base/shortcut.hpp"

#include <atomic>
#include <map>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace tovi {

inline constexpr std::string_view shortcut_service_not_started = "shortcut service not started";
inline constexpr std::string_view shortcut_service_stopped = "shortcut service stopped";
inline constexpr std::string_view shortcut_service_busy = "shortcut service busy";
inline constexpr std::string_view shortcut_not_registered = "combination not registered";

// Where a service is in its life. Not thread-safe: guarded by the service's own lock.
class shortcut_service_life {
public:
    enum class phase { not_started, running, stopped };

    // Nothing while running; else the refusal every call gets.
    [[nodiscard]] result<> admits() const;
    void started() noexcept { m_phase = phase::running; }
    void stopped() noexcept { m_phase = phase::stopped; }
    [[nodiscard]] bool running() const noexcept { return m_phase == phase::running; }
    [[nodiscard]] bool has_stopped() const noexcept { return m_phase == phase::stopped; }

private:
    phase m_phase = phase::not_started;
};

// The service's own thread, marked by that thread for as long as its loop runs: a later thread
// may be given the same id, and must not pass for it. Thread-safe.
class shortcut_service_thread {
public:
    // On the service's thread, first thing.
    void enter() noexcept { m_id.store(std::this_thread::get_id()); }
    // On the service's thread, last thing.
    void leave() noexcept { m_id.store(std::thread::id{}); }
    // Whether the caller is the service's thread: its handler, or the loop itself.
    [[nodiscard]] bool here() const noexcept { return m_id.load() == std::this_thread::get_id(); }

private:
    std::atomic<std::thread::id> m_id{};
};

// The combinations a service holds, each counted, by whatever tells two of the backend's claims
// apart, with what the backend keeps for letting one go (`Held`). Not thread-safe: the service
// serialises its calls.
template <class Key, class Held = std::monostate> class shortcut_claims {
public:
    struct claim {
        Shortcut shortcut;
        int count = 0;
        Held held{};
    };

    // Counts a combination held already; otherwise `grab()` claims it (a result<Held>), and only
    // a grab that succeeded is counted: a failed one leaves nothing behind.
    template <class Grab> result<> add(const Key& key, const Shortcut& shortcut, Grab&& grab) {
        if (const auto it = m_claims.find(key); it != m_claims.end()) {
            ++it->second.count;
            return {};
        }
        result<Held> grabbed = std::forward<Grab>(grab)();
        if (!grabbed) {
            return std::unexpected(std::move(grabbed.error()));
        }
        m_claims.emplace(key, claim{shortcut, 1, std::move(*grabbed)});
        return {};
    }

    // For a backend with nothing to grab: counted only.
    result<> add(const Key& key, const Shortcut& shortcut)
        requires std::is_same_v<Held, std::monostate>
    {
        return add(key, shortcut, [] { return result<std::monostate>{}; });
    }

    // One count less; the last one lets go through `release(claim&)` and forgets the claim.
    template <class Release> result<> remove(const Key& key, Release&& release) {
        const auto it = m_claims.find(key);
        if (it == m_claims.end()) {
            return fail(shortcut_not_registered);
        }
        if (--it->second.count > 0) {
            return {};
        }
        std::forward<Release>(release)(it->second);
        m_claims.erase(it);
        return {};
    }

    result<> remove(const Key& key) {
        return remove(key, [](claim&) {});
    }

    // The claim under this key, or null.
    [[nodiscard]] const claim* find(const Key& key) const {
        const auto it = m_claims.find(key);
        return it == m_claims.end() ? nullptr : &it->second;
    }
    [[nodiscard]] int count(const Key& key) const {
        const claim* found = find(key);
        return found != nullptr ? found->count : 0;
    }
    [[nodiscard]] bool empty() const noexcept { return m_claims.empty(); }
    [[nodiscard]] std::size_t size() const noexcept { return m_claims.size(); }
    // Forgets every claim; letting go of them is the caller's, through the iteration before.
    void clear() noexcept { m_claims.clear(); }

    auto begin() noexcept { return m_claims.begin(); }
    auto end() noexcept { return m_claims.end(); }
    [[nodiscard]] auto begin() const noexcept { return m_claims.begin(); }
    [[nodiscard]] auto end() const noexcept { return m_claims.end(); }

private:
    std::map<Key, claim> m_claims;
};

} // namespace tovi
