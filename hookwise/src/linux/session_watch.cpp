#include "session_watch.hpp"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace hookwise::detail {
namespace {

constexpr const char* login_service = "org.freedesktop.login1";
constexpr const char* manager_path = "/org/freedesktop/login1";
constexpr const char* manager_interface = "org.freedesktop.login1.Manager";
constexpr const char* session_interface = "org.freedesktop.login1.Session";

// Asked on the capture's thread: an unanswered call must not hold it for long.
constexpr std::uint64_t call_timeout_us = 2'000'000;

struct message_unref {
    void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};
using message_ptr = std::unique_ptr<sd_bus_message, message_unref>;

struct error_guard {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    error_guard() = default;
    error_guard(const error_guard&) = delete;
    error_guard& operator=(const error_guard&) = delete;
    ~error_guard() { sd_bus_error_free(&error); }
};

std::string object_path_reply(sd_bus* bus, const char* method, const char* signature, std::uint32_t id) {
    error_guard error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, login_service, manager_path, manager_interface, method, &error.error, &raw, signature,
                           id) < 0) {
        return {};
    }
    const message_ptr reply(raw);
    const char* path = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &path) < 0 || path == nullptr) {
        return {};
    }
    return path;
}

// The session the user's graphical desktop runs in, for a process started outside any session
// (a user service started by the desktop).
std::string display_session(sd_bus* bus) {
    const std::string user = object_path_reply(bus, "GetUser", "u", static_cast<std::uint32_t>(::getuid()));
    if (user.empty()) {
        return {};
    }
    error_guard error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_get_property(bus, login_service, user.c_str(), "org.freedesktop.login1.User", "Display", &error.error,
                            &raw, "(so)") < 0) {
        return {};
    }
    const message_ptr reply(raw);
    const char* id = nullptr;
    const char* path = nullptr;
    if (sd_bus_message_read(reply.get(), "(so)", &id, &path) < 0 || path == nullptr || std::string_view(path) == "/") {
        return {};
    }
    return path;
}

int on_properties_changed(sd_bus_message* /*message*/, void* user_data, sd_bus_error* /*error*/) {
    *static_cast<bool*>(user_data) = true;
    return 0;
}

} // namespace

std::unique_ptr<session_watch> session_watch::open() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0 || bus == nullptr) {
        return nullptr;
    }
    sd_bus_set_method_call_timeout(bus, call_timeout_us);
    std::string path = object_path_reply(bus, "GetSessionByPID", "u", static_cast<std::uint32_t>(::getpid()));
    if (path.empty()) {
        path = display_session(bus);
    }
    if (path.empty()) {
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    std::unique_ptr<session_watch> watch(new session_watch(bus, std::move(path)));
    // The match first, then the state: a change in between is heard, not lost.
    if (sd_bus_match_signal(bus, &watch->m_slot, login_service, watch->m_path.c_str(),
                            "org.freedesktop.DBus.Properties", "PropertiesChanged", on_properties_changed,
                            &watch->m_changed) < 0) {
        return nullptr;
    }
    watch->read_state();
    return watch;
}

session_watch::session_watch(sd_bus* bus, std::string path) : m_bus(bus), m_path(std::move(path)) {}

session_watch::~session_watch() {
    sd_bus_slot_unref(m_slot);
    sd_bus_flush_close_unref(m_bus);
}

int session_watch::fd() const noexcept {
    return sd_bus_get_fd(m_bus);
}

short session_watch::events() const noexcept {
    const int events = sd_bus_get_events(m_bus);
    return static_cast<short>(events > 0 ? events : POLLIN);
}

void session_watch::process() {
    int processed = 0;
    // Bounded like a device's reads: a bus that never stops talking must not hold capture up.
    for (int rounds = 0; rounds < 64 && (processed = sd_bus_process(m_bus, nullptr)) > 0; ++rounds) {
    }
    if (processed < 0) {
        // The bus is gone (logind restarted, the system shutting down): hold nothing back on a
        // guess, as without logind.
        m_active = true;
        m_locked = false;
        return;
    }
    if (std::exchange(m_changed, false)) {
        read_state();
    }
}

void session_watch::read_state() {
    error_guard error;
    int active = 1;
    if (sd_bus_get_property_trivial(m_bus, login_service, m_path.c_str(), session_interface, "Active", &error.error,
                                    'b', &active) >= 0) {
        m_active = active != 0;
    }
    error_guard locked_error;
    int locked = 0;
    if (sd_bus_get_property_trivial(m_bus, login_service, m_path.c_str(), session_interface, "LockedHint",
                                    &locked_error.error, 'b', &locked) >= 0) {
        m_locked = locked != 0;
    }
}

} // namespace hookwise::detail
