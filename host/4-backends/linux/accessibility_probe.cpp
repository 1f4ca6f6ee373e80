#include "linux/input_source.hpp"
#include "linux/session_bus.hpp"

#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>

#include <poll.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The accessibility bus is spoken to directly over a private connection of the
// props thread. libatspi would share its one process-wide connection with GTK's
// own accessibility bridge, which the UI thread dispatches, and is not safe to
// drive from a second thread.

namespace tovi {
namespace {

constexpr int call_timeout_ms = 250;
constexpr auto reconnect_delay = std::chrono::seconds(2);
constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr const char* accessible_interface = "org.a11y.atspi.Accessible";
constexpr const char* focus_rule =
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged',arg0='focused'";

// The session's screen savers, which lock the screen: the freedesktop name (KDE,
// Xfce and others) and GNOME's own. Only their owners' signals are routed to us.
struct screen_saver {
    const char* name;
    const char* path;
};
constexpr std::array screen_savers{
    screen_saver{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    screen_saver{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

struct message_deleter {
    void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using message_ptr = std::unique_ptr<DBusMessage, message_deleter>;

struct connection_closer {
    void operator()(DBusConnection* connection) const noexcept {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using connection_ptr = std::unique_ptr<DBusConnection, connection_closer>;

struct object_ref {
    std::string bus_name;
    std::string path;
};

// Opens a private connection to a message bus; nothing when it cannot be reached.
connection_ptr open_bus(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    connection_ptr connection(dbus_connection_open_private(address.c_str(), &error));
    if (!connection) {
        dbus_error_free(&error);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    if (!dbus_bus_register(connection.get(), &error)) {
        dbus_error_free(&error);
        return nullptr;
    }
    return connection;
}

message_ptr call(DBusConnection* connection, DBusMessage* request) {
    DBusError error;
    dbus_error_init(&error);
    message_ptr reply(dbus_connection_send_with_reply_and_block(connection, request, call_timeout_ms, &error));
    dbus_error_free(&error);
    return reply;
}

message_ptr method(const object_ref& object, const char* interface, const char* member) {
    return message_ptr(dbus_message_new_method_call(object.bus_name.c_str(), object.path.c_str(), interface, member));
}

std::string accessibility_bus_address() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return address;
    }
    const std::string session_address = detail::session_bus_address().value_or("");
    if (session_address.empty()) {
        return {};
    }
    const connection_ptr session = open_bus(session_address);
    if (!session) {
        return {};
    }
    const auto request = method({"org.a11y.Bus", "/org/a11y/bus"}, "org.a11y.Bus", "GetAddress");
    if (!request) {
        return {};
    }
    const auto reply = call(session.get(), request.get());
    const char* address = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
        return {};
    }
    return address;
}

// Reads an a(so) reply: references to accessible objects.
std::vector<object_ref> read_objects(DBusMessage* reply) {
    std::vector<object_ref> objects;
    DBusMessageIter iter;
    if (reply == nullptr || !dbus_message_iter_init(reply, &iter) ||
        dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
        return objects;
    }
    DBusMessageIter array;
    dbus_message_iter_recurse(&iter, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&array, &entry);
        const char* name = nullptr;
        const char* path = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_STRING) {
            dbus_message_iter_get_basic(&entry, &name);
            dbus_message_iter_next(&entry);
            if (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_OBJECT_PATH) {
                dbus_message_iter_get_basic(&entry, &path);
                objects.push_back({name, path});
            }
        }
        dbus_message_iter_next(&array);
    }
    return objects;
}

class accessibility_probe final : public secure_input_probe {
public:
    secure_answer check() override {
        // Raised before anything is read off the buses, so that news read here is
        // never missed by `news_waiting`; lowered at once when none came.
        m_taking_in.store(true);
        m_news = false;
        if (!m_session || !m_bus) {
            connect();
        }
        read_news(m_session.get());
        read_news(m_bus.get());
        // Only the focus that came last matters, however many moves were queued: one question.
        if (m_role_due && m_bus) {
            m_role_due = false;
            m_focus_is_password = role_of(m_focus) == ATSPI_ROLE_PASSWORD_TEXT;
        }
        if (m_session && !dbus_connection_get_is_connected(m_session.get())) {
            disconnect_session();
        }
        if (m_bus && !dbus_connection_get_is_connected(m_bus.get())) {
            disconnect_accessibility();
        }
        if (!m_news) {
            m_taking_in.store(false);
        }
        if (m_locked) {
            return secure_answer::yes;
        }
        if (!m_bus || !m_focus_known) {
            return secure_answer::unknown;
        }
        return m_focus_is_password ? secure_answer::yes : secure_answer::no;
    }

    void pause() override {
        disconnect_session();
        disconnect_accessibility();
        m_taking_in.store(false);
    }

    [[nodiscard]] bool news_waiting() const noexcept override {
        // The buses first, then the flag: news taken off a bus after the poll was
        // taken in under the flag, which is raised before any read.
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        for (const auto& fd : {m_session_fd.load(), m_bus_fd.load()}) {
            if (fd >= 0) {
                fds[count++] = pollfd{fd, POLLIN, 0};
            }
        }
        if (count > 0 && ::poll(fds.data(), count, 0) != 0) {
            return true;
        }
        return m_taking_in.load();
    }

    void settle() noexcept override { m_taking_in.store(false); }

    // The registry's bus is what every answer comes from; without it nothing can be told.
    [[nodiscard]] bool detection_available() override { return !accessibility_bus_address().empty(); }

private:
    void read_news(DBusConnection* connection) {
        if (connection == nullptr) {
            return;
        }
        dbus_connection_read_write(connection, 0);
        while (const message_ptr message{dbus_connection_pop_message(connection)}) {
            handle(message.get());
        }
    }

    // Joins what is missing of the two buses, each at most once per retry delay.
    void connect() {
        const auto now = std::chrono::steady_clock::now();
        if (now < m_retry_at) {
            return;
        }
        m_retry_at = now + reconnect_delay;
        if (!m_session) {
            connect_session();
        }
        if (!m_bus) {
            connect_accessibility();
        }
    }

    void connect_session() {
        const std::string address = detail::session_bus_address().value_or("");
        if (address.empty()) {
            return;
        }
        m_session = open_bus(address);
        if (!m_session) {
            return;
        }
        for (const auto& saver : screen_savers) {
            const std::string rule = std::string("type='signal',member='ActiveChanged',sender='") + saver.name +
                                     "',interface='" + saver.name + "'";
            dbus_bus_add_match(m_session.get(), rule.c_str(), nullptr);
        }
        m_session_fd.store(descriptor_of(m_session.get()));
        // The match rules are in place, so a change from now on is heard; ask for the state it changes.
        for (const auto& saver : screen_savers) {
            const message_ptr request(dbus_message_new_method_call(saver.name, saver.path, saver.name, "GetActive"));
            if (!request) {
                continue;
            }
            // A screen saver that is not running must not be started for us.
            dbus_message_set_auto_start(request.get(), FALSE);
            const auto reply = call(m_session.get(), request.get());
            dbus_bool_t active = FALSE;
            if (reply && dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &active, DBUS_TYPE_INVALID)) {
                m_locked = m_locked || active != FALSE;
            }
        }
        m_news = true;
    }

    void connect_accessibility() {
        const std::string address = accessibility_bus_address();
        if (address.empty()) {
            return;
        }
        m_bus = open_bus(address);
        if (!m_bus) {
            return;
        }
        DBusError error;
        dbus_error_init(&error);
        dbus_bus_add_match(m_bus.get(), focus_rule, &error);
        if (dbus_error_is_set(&error)) {
            dbus_error_free(&error);
            disconnect_accessibility();
            return;
        }
        m_bus_fd.store(descriptor_of(m_bus.get()));
        // Applications send focus events only once some client has asked the registry for them.
        if (const auto request =
                method({registry_name, "/org/a11y/atspi/registry"}, "org.a11y.atspi.Registry", "RegisterEvent")) {
            const char* event = "object:state-changed:focused";
            dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &event, DBUS_TYPE_INVALID);
            call(m_bus.get(), request.get());
        }
        find_current_focus();
        m_news = true;
    }

    static int descriptor_of(DBusConnection* connection) {
        int fd = -1;
        return dbus_connection_get_socket(connection, &fd) ? fd : -1;
    }

    // The descriptor is forgotten before it is closed: a number the system hands
    // out again must not be polled for our news.
    void disconnect_session() {
        m_session_fd.store(-1);
        m_session.reset();
        m_locked = false;
    }

    void disconnect_accessibility() {
        m_bus_fd.store(-1);
        m_bus.reset();
        m_focus_known = false;
        m_focus = {};
        m_role_due = false;
    }

    void handle(DBusMessage* message) {
        if (dbus_message_get_member(message) != nullptr &&
            std::string_view(dbus_message_get_member(message)) == "ActiveChanged") {
            handle_screen_saver(message);
            return;
        }
        if (!dbus_message_is_signal(message, "org.a11y.atspi.Event.Object", "StateChanged")) {
            return;
        }
        const char* detail = nullptr;
        dbus_int32_t gained = 0;
        DBusMessageIter iter;
        if (!dbus_message_iter_init(message, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) {
            return;
        }
        dbus_message_iter_get_basic(&iter, &detail);
        if (std::string_view(detail) != "focused" || !dbus_message_iter_next(&iter) ||
            dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_INT32) {
            return;
        }
        dbus_message_iter_get_basic(&iter, &gained);
        const char* sender = dbus_message_get_sender(message);
        const char* path = dbus_message_get_path(message);
        if (sender == nullptr || path == nullptr) {
            return;
        }
        m_news = true;
        if (gained != 0) {
            m_focus = {sender, path};
            m_focus_known = true;
            m_role_due = true; // asked once the queue is read
        } else if (m_focus_known && m_focus.bus_name == sender && m_focus.path == path) {
            m_focus_known = false;
            m_focus = {};
            m_role_due = false;
        }
    }

    void handle_screen_saver(DBusMessage* message) {
        for (const auto& saver : screen_savers) {
            if (!dbus_message_is_signal(message, saver.name, "ActiveChanged")) {
                continue;
            }
            dbus_bool_t active = FALSE;
            if (dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &active, DBUS_TYPE_INVALID)) {
                m_locked = active != FALSE;
                m_news = true;
            }
        }
    }

    void set_focus(object_ref object) {
        m_focus_is_password = role_of(object) == ATSPI_ROLE_PASSWORD_TEXT;
        m_focus = std::move(object);
        m_focus_known = true;
        m_role_due = false;
    }

    std::uint32_t role_of(const object_ref& object) {
        const auto request = method(object, accessible_interface, "GetRole");
        if (!request) {
            return ATSPI_ROLE_INVALID;
        }
        const auto reply = call(m_bus.get(), request.get());
        dbus_uint32_t role = ATSPI_ROLE_INVALID;
        if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID)) {
            return ATSPI_ROLE_INVALID;
        }
        return role;
    }

    std::vector<object_ref> children_of(const object_ref& object) {
        const auto request = method(object, accessible_interface, "GetChildren");
        if (!request) {
            return {};
        }
        const auto reply = call(m_bus.get(), request.get());
        return read_objects(reply.get());
    }

    bool is_active(const object_ref& object) {
        const auto request = method(object, accessible_interface, "GetState");
        if (!request) {
            return false;
        }
        const auto reply = call(m_bus.get(), request.get());
        DBusMessageIter iter;
        if (!reply || !dbus_message_iter_init(reply.get(), &iter) ||
            dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_ARRAY) {
            return false;
        }
        DBusMessageIter words;
        dbus_message_iter_recurse(&iter, &words);
        if (dbus_message_iter_get_arg_type(&words) != DBUS_TYPE_UINT32) {
            return false;
        }
        dbus_uint32_t low = 0;
        dbus_message_iter_get_basic(&words, &low);
        return (low >> ATSPI_STATE_ACTIVE & 1U) != 0;
    }

    // The focused descendant of a window, by the window's own search.
    std::optional<object_ref> focused_in(const object_ref& window) {
        const auto request = method(window, "org.a11y.atspi.Collection", "GetMatches");
        if (!request) {
            return std::nullopt;
        }
        DBusMessageIter args;
        dbus_message_iter_init_append(request.get(), &args);
        DBusMessageIter rule;
        dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &rule);
        const auto append_int_array = [](DBusMessageIter* parent, const std::vector<dbus_int32_t>& values) {
            DBusMessageIter array;
            dbus_message_iter_open_container(parent, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING, &array);
            for (dbus_int32_t value : values) {
                dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &value);
            }
            dbus_message_iter_close_container(parent, &array);
        };
        const dbus_int32_t match_all = ATSPI_Collection_MATCH_ALL;
        append_int_array(&rule, {static_cast<dbus_int32_t>(1U << ATSPI_STATE_FOCUSED), 0});
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &match_all);
        DBusMessageIter attributes;
        dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &attributes);
        dbus_message_iter_close_container(&rule, &attributes);
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &match_all);
        append_int_array(&rule, {0, 0, 0, 0});
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &match_all);
        DBusMessageIter interfaces;
        dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &interfaces);
        dbus_message_iter_close_container(&rule, &interfaces);
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &match_all);
        const dbus_bool_t invert = FALSE;
        dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
        dbus_message_iter_close_container(&args, &rule);
        const dbus_uint32_t sort = ATSPI_Collection_SORT_ORDER_CANONICAL;
        const dbus_int32_t count = 1;
        const dbus_bool_t traverse = TRUE;
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &sort);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &count);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_BOOLEAN, &traverse);

        const auto reply = call(m_bus.get(), request.get());
        auto found = read_objects(reply.get());
        if (found.empty()) {
            return std::nullopt;
        }
        return std::move(found.front());
    }

    // Focus events only tell of changes; what is focused right now is found once
    // per connection, in the active window.
    void find_current_focus() {
        for (const auto& application : children_of({registry_name, "/org/a11y/atspi/accessible/root"})) {
            for (const auto& window : children_of(application)) {
                if (!is_active(window)) {
                    continue;
                }
                if (auto focused = focused_in(window)) {
                    set_focus(std::move(*focused));
                    return;
                }
            }
        }
    }

    connection_ptr m_session; // the screen savers' bus
    connection_ptr m_bus;     // the accessibility bus
    std::atomic<int> m_session_fd{-1};
    std::atomic<int> m_bus_fd{-1};
    std::atomic<bool> m_taking_in{false};
    bool m_news = false;
    bool m_locked = false;
    std::chrono::steady_clock::time_point m_retry_at{};
    object_ref m_focus;
    bool m_focus_known = false;
    bool m_focus_is_password = false;
    bool m_role_due = false; // m_focus changed and its role is not known yet
};

} // namespace

std::unique_ptr<secure_input_probe> make_accessibility_secure_input_probe() {
    return std::make_unique<accessibility_probe>();
}

} // namespace tovi
