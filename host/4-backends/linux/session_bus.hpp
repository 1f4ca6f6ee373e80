#pragma once

// Where the session's D-Bus bus is, for the connections of our own (the portal's, the
// password check's): never a bus started on our behalf, which would outlive the program and
// hold no desktop service anyway.

#include <optional>
#include <string>
#include <string_view>

namespace tovi::detail {

// DBUS_SESSION_BUS_ADDRESS, else the bus socket in XDG_RUNTIME_DIR where one exists.
[[nodiscard]] std::optional<std::string> session_bus_address();

// A value escaped for a D-Bus address ("unix:path=" followed by it): bytes outside the
// address's plain set become %xx.
[[nodiscard]] std::string escaped_address_value(std::string_view value);

} // namespace tovi::detail
