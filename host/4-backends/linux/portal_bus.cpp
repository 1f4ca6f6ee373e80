#include "linux/portal_bus.hpp"

#include "linux/session_bus.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace tovi::detail::portal {

deadline::deadline(std::chrono::milliseconds limit)
    : m_cancellable(g_cancellable_new()), m_until(std::chrono::steady_clock::now() + limit), m_watch([this] {
          std::unique_lock lock(m_mutex);
          if (!m_changed.wait_until(lock, m_until, [this] { return m_done; })) {
              g_cancellable_cancel(m_cancellable.get());
          }
      }) {}

deadline::~deadline() {
    {
        const std::scoped_lock lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_watch.join();
}

int deadline::remaining_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(1, left.count()));
}

object_ptr<GDBusConnection> connect_session_bus(const deadline& limit) {
    const auto address = session_bus_address();
    if (!address) {
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, limit.cancellable(), &error);
    const error_ptr owned_error(error);
    return object_ptr<GDBusConnection>(connection);
}

std::optional<std::uint32_t> interface_version(GDBusConnection* connection, int timeout_ms, GCancellable* cancellable) {
    GError* error = nullptr;
    const variant_ptr reply(
        g_dbus_connection_call_sync(connection, portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, timeout_ms, cancellable, &error));
    const error_ptr owned_error(error);
    if (!reply) {
        return std::nullopt;
    }
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    const variant_ptr value(inner);
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
        return std::nullopt;
    }
    return g_variant_get_uint32(value.get());
}

std::optional<std::uint32_t> offered_version() {
    try {
        const deadline limit(offer_check_limit);
        const auto connection = connect_session_bus(limit);
        if (!connection) {
            return std::nullopt;
        }
        auto version = interface_version(connection.get(), limit.remaining_ms(), limit.cancellable());
        g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
        return version;
    } catch (const std::system_error&) {
        return std::nullopt; // no thread for the deadline
    }
}

} // namespace tovi::detail::portal
