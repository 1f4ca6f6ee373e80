#include "linux/session_bus.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace tovi::detail {

std::string escaped_address_value(std::string_view value) {
    constexpr std::string_view hex = "0123456789abcdef";
    std::string out;
    for (const char c : value) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                           c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0f];
        }
    }
    return out;
}

std::optional<std::string> session_bus_address() {
    // The environment is read, never written, once threads run.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return address;
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return std::nullopt;
    }
    const std::string socket = std::string(runtime) + "/bus";
    struct stat status {};
    if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return std::nullopt;
    }
    return "unix:path=" + escaped_address_value(socket);
}

} // namespace tovi::detail
