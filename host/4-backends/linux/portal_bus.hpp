#pragma once

// The desktop portal on the session bus: its names, the GLib objects we hold while talking to
// it, and a connection of our own that never holds up start-up.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tovi::detail::portal {

using namespace std::chrono_literals;

inline constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
inline constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
inline constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* request_interface = "org.freedesktop.portal.Request";
inline constexpr const char* session_interface = "org.freedesktop.portal.Session";

// A method's own reply comes at once; only the Response that follows may wait for the user.
inline constexpr int call_timeout_ms = 5000;
inline constexpr auto offer_check_limit = 1000ms;

struct object_unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using object_ptr = std::unique_ptr<T, object_unref>;

struct variant_unref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using variant_ptr = std::unique_ptr<GVariant, variant_unref>;

struct error_free {
    void operator()(GError* error) const { g_error_free(error); }
};
using error_ptr = std::unique_ptr<GError, error_free>;

struct context_unref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

// Cancels its cancellable when the time is up, unless it was destroyed first: a bus that accepts
// the connection but never finishes the handshake must not hold up start-up.
class deadline {
public:
    explicit deadline(std::chrono::milliseconds limit);
    deadline(const deadline&) = delete;
    deadline& operator=(const deadline&) = delete;
    ~deadline();

    [[nodiscard]] GCancellable* cancellable() const { return m_cancellable.get(); }
    [[nodiscard]] int remaining_ms() const;

private:
    object_ptr<GCancellable> m_cancellable;
    std::chrono::steady_clock::time_point m_until;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_watch; // last: it uses the members above
};

// A connection of our own rather than the process's shared one: closing it ends our portal
// sessions with it, and its loss never exits the process as the shared connection's would.
// Nothing when there is no session bus, or it does not answer in time.
[[nodiscard]] object_ptr<GDBusConnection> connect_session_bus(const deadline& limit);

// The global-shortcuts interface's version the portal offers, if it answers.
[[nodiscard]] std::optional<std::uint32_t> interface_version(GDBusConnection* connection, int timeout_ms,
                                                             GCancellable* cancellable);

// The same, on a connection of its own, giving up after `offer_check_limit`.
[[nodiscard]] std::optional<std::uint32_t> offered_version();

} // namespace tovi::detail::portal
