// The portal service against a portal of our own on a private session bus: the global-shortcuts
// interface with its Request and Session objects, answering as each test tells it to.

#include "base/shortcut.hpp"
#include "linux/session_bus.hpp"
#include "linux/shortcut_service_portal.hpp"
#include "system_key_names.hpp"

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tovi::detail {
namespace {

using namespace std::chrono_literals;

// --- the trigger text -----------------------------------------------------------------------

struct trigger_case {
    const char* label;
    const char* shortcut;
    const char* trigger;
};

void PrintTo(const trigger_case& c, std::ostream* out) {
    *out << c.label;
}

class portal_trigger : public testing::TestWithParam<trigger_case> {};

TEST_P(portal_trigger, names_modifiers_and_keysym) {
    EXPECT_EQ(portal_trigger_of(parse_shortcut(GetParam().shortcut).value()), GetParam().trigger);
}

INSTANTIATE_TEST_SUITE_P(
    shortcut_service_portal, portal_trigger,
    testing::Values(
        trigger_case{"default", "CommandOrControl+Alt+P", "CTRL+ALT+p"},
        trigger_case{"every_modifier", "Super+Shift+Alt+Ctrl+Z", "CTRL+ALT+SHIFT+LOGO+z"},
        trigger_case{"function_key", "Ctrl+Shift+F5", "CTRL+SHIFT+F5"}, trigger_case{"bare_key", "F12", "F12"},
        trigger_case{"digit", "Alt+7", "ALT+7"}, trigger_case{"punctuation", "Ctrl+/", "CTRL+slash"},
        trigger_case{"space", "Super+Space", "LOGO+space"}, trigger_case{"enter", "Ctrl+Enter", "CTRL+Return"},
        trigger_case{"arrow", "Alt+ArrowUp", "ALT+Up"}, trigger_case{"page_key", "Ctrl+PageDown", "CTRL+Page_Down"},
        trigger_case{"keypad", "Ctrl+Num1", "CTRL+KP_1"}, trigger_case{"media_key", "MediaPlayPause", "XF86AudioPlay"}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST(portal_trigger, every_key_the_parser_accepts_has_a_keysym_but_the_ro_key) {
    // The Japanese Ro key types a backslash there and nothing on the US layout: the user picks it.
    std::vector<std::string_view> without;
    for (const auto code : shortcut_key_codes()) {
        if (!portal_trigger_of(Shortcut{shortcut_modifier::control, code})) {
            without.push_back(code);
        }
    }
    EXPECT_EQ(without, std::vector<std::string_view>{"IntlRo"});
}

TEST(portal_trigger, names_each_key_by_the_keysym_a_us_layout_gives_it) {
    for (const auto code : shortcut_key_codes()) {
        const auto trigger = portal_trigger_of(Shortcut{0, code});
        if (!trigger) {
            continue; // the keys without one are the test above's
        }
        const std::string expected = hookwise::test::keysym_name_of(code);
        const xkb_keysym_t expected_keysym = xkb_keysym_from_name(expected.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        ASSERT_NE(expected_keysym, XKB_KEY_NoSymbol) << code << ": X has no keysym " << expected;
        EXPECT_EQ(xkb_keysym_from_name(trigger->c_str(), XKB_KEYSYM_NO_FLAGS), expected_keysym)
            << code << " is triggered by " << *trigger << ", X's " << expected;
    }
}

// --- a private session bus ------------------------------------------------------------------

// Without service directories, so that nothing on this machine can be started as the portal.
std::string bus_config() {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" +
           std::filesystem::temp_directory_path().string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

class private_bus {
public:
    private_bus() {
        std::string folder = (std::filesystem::temp_directory_path() / "tovi-portal-test-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) {
            return;
        }
        m_folder = folder;
        const auto config = m_folder / "bus.conf";
        std::ofstream(config) << bus_config();

        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string config_argument = "--config-file=" + config.string();
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_argument.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
        const int spawned = posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            m_pid = -1;
            return;
        }
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            m_address += c;
        }
        close(out[0]);
    }
    private_bus(const private_bus&) = delete;
    private_bus& operator=(const private_bus&) = delete;
    ~private_bus() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    [[nodiscard]] const std::string& address() const { return m_address; }

private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    std::string m_address;
};

// --- the fake portal ------------------------------------------------------------------------

constexpr const char* portal_xml = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response"><arg type="u"/><arg type="a{sv}"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";

class fake_portal {
public:
    enum class kind {
        shortcuts,         // the global-shortcuts interface
        without_shortcuts, // a portal of a desktop that lacks it
        unresponsive,      // owns the name but never answers
    };

    struct bind_call {
        std::string session;
        std::vector<std::string> ids;
        std::vector<std::string> triggers;
        std::vector<std::string> descriptions;
    };

    explicit fake_portal(const std::string& address, kind what = kind::shortcuts) {
        m_context = g_main_context_new();
        m_node = g_dbus_node_info_new_for_xml(portal_xml, nullptr);
        m_connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (m_connection == nullptr) {
            return;
        }
        // Objects answer in the context that was the default where they were exported.
        g_main_context_push_thread_default(m_context);
        const char* exported =
            what == kind::without_shortcuts ? "org.freedesktop.portal.Settings" : shortcuts_interface;
        export_object(portal_path, exported);
        g_main_context_pop_thread_default(m_context);

        GVariant* owned = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4U), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        if (owned != nullptr) {
            guint32 reply = 0;
            g_variant_get(owned, "(u)", &reply);
            m_ready = reply == 1;
            g_variant_unref(owned);
        }
        if (what != kind::unresponsive) {
            m_thread = std::thread([this] {
                g_main_context_push_thread_default(m_context);
                while (!m_quitting.load()) {
                    g_main_context_iteration(m_context, TRUE);
                }
                g_main_context_pop_thread_default(m_context);
            });
        }
    }

    fake_portal(const fake_portal&) = delete;
    fake_portal& operator=(const fake_portal&) = delete;

    ~fake_portal() {
        if (m_thread.joinable()) {
            m_quitting.store(true);
            g_main_context_wakeup(m_context);
            m_thread.join();
        }
        if (m_connection != nullptr) {
            // Released before the connection goes, so that the next test's portal can take the name.
            release_name();
            for (const auto& [path, id] : m_objects) {
                g_dbus_connection_unregister_object(m_connection, id);
            }
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        g_dbus_node_info_unref(m_node);
        g_main_context_unref(m_context);
    }

    [[nodiscard]] bool ready() const { return m_ready; }

    // The portal goes away, as when it restarts; its sessions are gone with it.
    void release_name() {
        GVariant* released = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "ReleaseName",
                                                         g_variant_new("(s)", "org.freedesktop.portal.Desktop"),
                                                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (released != nullptr) {
            g_variant_unref(released);
        }
    }

    // How the next binds are answered.
    void answer_binds(std::uint32_t response, std::set<std::string> omitted = {}, bool silent = false) {
        const std::scoped_lock lock(m_mutex);
        m_response = response;
        m_omitted = std::move(omitted);
        m_silent = silent;
    }

    void emit(const std::string& session, const std::string& id, bool activated) {
        g_dbus_connection_emit_signal(m_connection, client().c_str(), portal_path, shortcuts_interface,
                                      activated ? "Activated" : "Deactivated",
                                      g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), std::uint64_t{1234},
                                                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                      nullptr);
    }

    // The desktop ends a session by itself.
    void close_session_by_itself(const std::string& session) {
        g_dbus_connection_emit_signal(
            m_connection, client().c_str(), session.c_str(), "org.freedesktop.portal.Session", "Closed",
            g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)), nullptr);
    }

    std::vector<bind_call> wait_for_binds(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 5s, [&] { return m_binds.size() >= count; });
        return m_binds;
    }
    std::vector<bind_call> binds() {
        const std::scoped_lock lock(m_mutex);
        return m_binds;
    }
    std::set<std::string> wait_for_closed_session(const std::string& session) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 5s, [&] { return m_closed_sessions.contains(session); });
        return m_closed_sessions;
    }
    std::set<std::string> closed_sessions() {
        const std::scoped_lock lock(m_mutex);
        return m_closed_sessions;
    }
    std::set<std::string> wait_for_closed_requests(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 5s, [&] { return m_closed_requests.size() >= count; });
        return m_closed_requests;
    }

private:
    void export_object(const std::string& path, const char* interface) {
        static const GDBusInterfaceVTable vtable = {on_call, on_get_property, nullptr, {}};
        const guint id = g_dbus_connection_register_object(m_connection, path.c_str(),
                                                           g_dbus_node_info_lookup_interface(m_node, interface),
                                                           &vtable, this, nullptr, nullptr);
        m_objects.emplace_back(path, id);
    }

    void unexport(const std::string& path) {
        for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
            if (it->first == path) {
                g_dbus_connection_unregister_object(m_connection, it->second);
                m_objects.erase(it);
                return;
            }
        }
    }

    std::string client() {
        const std::scoped_lock lock(m_mutex);
        return m_client;
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                     gpointer) {
        return g_variant_new_uint32(1);
    }

    static void on_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<fake_portal*>(data);
        const std::string_view name = method;
        if (name == "Close") {
            self->closed(path, interface);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (name == "CreateSession") {
            self->create_session(sender, parameters, invocation);
        } else if (name == "BindShortcuts") {
            self->bind_shortcuts(sender, parameters, invocation);
        }
    }

    static std::string lookup(GVariant* options, const char* key) {
        const gchar* value = nullptr;
        return g_variant_lookup(options, key, "&s", &value) ? value : "";
    }

    static std::string escaped(std::string sender) {
        sender.erase(0, 1);
        std::ranges::replace(sender, '.', '_');
        return sender;
    }

    void closed(const std::string& path, std::string_view interface) {
        unexport(path);
        const std::scoped_lock lock(m_mutex);
        (interface == "org.freedesktop.portal.Session" ? m_closed_sessions : m_closed_requests).insert(path);
        m_changed.notify_all();
    }

    // The Response goes out before the method's own reply: the portal may answer that fast, and a
    // client that starts listening only once the reply is in would miss it.
    void answer(const std::string& sender, const std::string& request, std::uint32_t response, GVariant* results,
                GDBusMethodInvocation* invocation) {
        g_dbus_connection_emit_signal(m_connection, sender.c_str(), request.c_str(), "org.freedesktop.portal.Request",
                                      "Response", g_variant_new("(u@a{sv})", response, results), nullptr);
        unexport(request);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    }

    void create_session(const std::string& sender, GVariant* parameters, GDBusMethodInvocation* invocation) {
        GVariant* options = g_variant_get_child_value(parameters, 0);
        const std::string request =
            std::string(portal_path) + "/request/" + escaped(sender) + "/" + lookup(options, "handle_token");
        const std::string session =
            std::string(portal_path) + "/session/" + escaped(sender) + "/" + lookup(options, "session_handle_token");
        g_variant_unref(options);
        {
            const std::scoped_lock lock(m_mutex);
            m_client = sender;
        }
        export_object(request, "org.freedesktop.portal.Request");
        export_object(session, "org.freedesktop.portal.Session");
        GVariantDict results;
        g_variant_dict_init(&results, nullptr);
        g_variant_dict_insert(&results, "session_handle", "s", session.c_str());
        answer(sender, request, 0, g_variant_dict_end(&results), invocation);
    }

    void bind_shortcuts(const std::string& sender, GVariant* parameters, GDBusMethodInvocation* invocation) {
        const gchar* session = nullptr;
        GVariantIter* shortcuts = nullptr;
        const gchar* parent = nullptr;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, &parent, &options);
        const std::string request =
            std::string(portal_path) + "/request/" + escaped(sender) + "/" + lookup(options, "handle_token");
        g_variant_unref(options);

        bind_call call{session, {}, {}, {}};
        const gchar* id = nullptr;
        GVariant* properties = nullptr;
        while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &properties)) {
            call.ids.emplace_back(id);
            call.triggers.push_back(lookup(properties, "preferred_trigger"));
            call.descriptions.push_back(lookup(properties, "description"));
        }
        g_variant_iter_free(shortcuts);

        std::uint32_t response = 0;
        std::set<std::string> omitted;
        bool silent = false;
        {
            const std::scoped_lock lock(m_mutex);
            // As on GNOME: one bind per session, a second one fails.
            const bool again = std::ranges::any_of(m_binds, [&](const bind_call& b) { return b.session == session; });
            response = again ? 2 : m_response;
            omitted = m_omitted;
            silent = m_silent;
            m_binds.push_back(call);
            m_changed.notify_all();
        }
        export_object(request, "org.freedesktop.portal.Request");
        if (silent) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
            return;
        }
        GVariantBuilder bound;
        g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
        for (std::size_t i = 0; i < call.ids.size(); ++i) {
            if (omitted.contains(call.ids[i])) {
                continue;
            }
            GVariantDict properties_out;
            g_variant_dict_init(&properties_out, nullptr);
            g_variant_dict_insert(&properties_out, "description", "s", call.descriptions[i].c_str());
            g_variant_dict_insert(&properties_out, "trigger_description", "s", call.triggers[i].c_str());
            g_variant_builder_add(&bound, "(s@a{sv})", call.ids[i].c_str(), g_variant_dict_end(&properties_out));
        }
        GVariantDict results;
        g_variant_dict_init(&results, nullptr);
        g_variant_dict_insert_value(&results, "shortcuts", g_variant_builder_end(&bound));
        answer(sender, request, response, g_variant_dict_end(&results), invocation);
    }

    GMainContext* m_context = nullptr;
    std::atomic<bool> m_quitting{false};
    GDBusNodeInfo* m_node = nullptr;
    GDBusConnection* m_connection = nullptr;
    std::thread m_thread;
    bool m_ready = false;
    std::vector<std::pair<std::string, guint>> m_objects; // the fake's thread, once it runs

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_client;
    std::uint32_t m_response = 0;
    std::set<std::string> m_omitted;
    bool m_silent = false;
    std::vector<bind_call> m_binds;
    std::set<std::string> m_closed_sessions;
    std::set<std::string> m_closed_requests;
};

// One bus for the whole suite; each test brings its own portal, whose name goes with it.
class portal_bus : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_bus = new private_bus();
        setenv("DBUS_SESSION_BUS_ADDRESS", s_bus->address().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_bus;
        s_bus = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(s_bus->address().empty()) << "no private session bus (dbus-daemon)"; }

    static const std::string& address() { return s_bus->address(); }

    static inline private_bus* s_bus = nullptr;
};

// --- whether the portal offers the interface ------------------------------------------------

struct offer_case {
    const char* label;
    std::optional<fake_portal::kind> portal; // nothing: no portal on the bus
    bool offered;
};

void PrintTo(const offer_case& c, std::ostream* out) {
    *out << c.label;
}

class portal_offer : public portal_bus, public testing::WithParamInterface<offer_case> {};

TEST_P(portal_offer, is_read_from_the_interface_version) {
    std::unique_ptr<fake_portal> portal;
    if (GetParam().portal) {
        portal = std::make_unique<fake_portal>(address(), *GetParam().portal);
        ASSERT_TRUE(portal->ready());
    }
    EXPECT_EQ(portal_offers_global_shortcuts(), GetParam().offered);
    // The service asks the same question before it starts.
    auto service = make_portal_shortcut_service();
    EXPECT_EQ(service->start([](const Shortcut&, shortcut_state) {}), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    shortcut_service_portal, portal_offer,
    testing::Values(offer_case{"with_the_interface", fake_portal::kind::shortcuts, true},
                    offer_case{"without_the_interface", fake_portal::kind::without_shortcuts, false},
                    offer_case{"no_portal", std::nullopt, false},
                    // Gives up rather than waiting for it.
                    offer_case{"portal_that_never_answers", fake_portal::kind::unresponsive, false}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST_F(portal_bus, without_a_session_bus_nothing_is_offered) {
    const std::string saved = address();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = runtime != nullptr ? runtime : "";
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_FALSE(portal_offers_global_shortcuts());
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    if (!saved_runtime.empty()) {
        setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    }
}

// The bus socket's folder is the user's runtime folder, which a system may name as it likes.
TEST(session_bus_address, escapes_what_an_address_may_not_hold_plainly) {
    EXPECT_EQ(escaped_address_value("/run/user/1000/bus"), "/run/user/1000/bus");
    EXPECT_EQ(escaped_address_value("/tmp/a b,c=d;e%f/bus"), "/tmp/a%20b%2cc%3dd%3be%25f/bus");
    EXPECT_EQ(escaped_address_value("/tmp/\xc3\xa9"), "/tmp/%c3%a9");
}

// --- the service ----------------------------------------------------------------------------

// A result as an assertion, so that a failure shows its text.
::testing::AssertionResult succeeded(const result<>& outcome) {
    if (outcome) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << outcome.error();
}

struct report {
    Shortcut shortcut;
    shortcut_state state;
    bool operator==(const report&) const = default;
};

class portal_service : public portal_bus {
protected:
    void SetUp() override {
        portal_bus::SetUp();
        ASSERT_TRUE(portal.ready());
        ASSERT_TRUE(service->start([this](const Shortcut& shortcut, shortcut_state state) {
            std::unique_lock lock(mutex);
            reports.push_back({shortcut, state});
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
        }));
    }

    std::vector<report> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return reports.size() >= count; });
        return reports;
    }

    // Signals arrive in the order sent: once this last one is reported, those emitted before it
    // were handled. What was reported before it is returned, and the reports cleared.
    std::vector<report> before_marker(const std::string& session, const Shortcut& marker, const std::string& id) {
        portal.emit(session, id, false);
        const report last{marker, shortcut_state::released};
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return !reports.empty() && reports.back() == last; });
        auto seen = std::exchange(reports, {});
        if (seen.empty() || seen.back() != last) {
            ADD_FAILURE() << "the marker was not reported";
            return seen;
        }
        seen.pop_back();
        return seen;
    }

    std::size_t reports_so_far() {
        const std::scoped_lock lock(mutex);
        return reports.size();
    }

    void clear() {
        const std::scoped_lock lock(mutex);
        reports.clear();
    }

    void hold_handler(bool value) {
        const std::scoped_lock lock(mutex);
        held = value;
        changed.notify_all();
    }

    static Shortcut shortcut_of(std::string_view text) { return parse_shortcut(text).value(); }

    static portal_shortcut_options quick() {
        portal_shortcut_options options;
        options.description = [] { return std::string("Toggle privacy mode"); };
        options.response_timeout = 2s; // what a silent portal costs a test
        options.rebind_first_wait = 50ms;
        options.rebind_longest_wait = 400ms;
        return options;
    }

    void watch() {
        service->watch_claims([this](bool working) {
            const std::scoped_lock lock(mutex);
            claims.push_back(working);
            changed.notify_all();
        });
    }

    std::vector<bool> wait_for_claims(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return claims.size() >= count; });
        return claims;
    }

    const Shortcut privacy = shortcut_of("CommandOrControl+Alt+P");
    const Shortcut other = shortcut_of("Ctrl+Shift+F5");
    fake_portal portal{address()};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<report> reports;
    bool held = false;        // a handler call waits while this is set
    std::vector<bool> claims; // what the claims watcher heard
    std::unique_ptr<shortcut_service> service = make_portal_shortcut_service(quick());
};

TEST_F(portal_service, binds_the_preferred_trigger_and_reports_its_activations) {
    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    const auto binds = portal.binds();
    ASSERT_EQ(binds.size(), 1U);
    EXPECT_EQ(binds[0].ids, std::vector<std::string>{"Control+Alt+KeyP"});
    EXPECT_EQ(binds[0].triggers, std::vector<std::string>{"CTRL+ALT+p"});
    EXPECT_EQ(binds[0].descriptions, std::vector<std::string>{"Toggle privacy mode"});

    const std::string& session = binds[0].session;
    // Neither another session's activation nor an id we never bound is ours.
    portal.emit(session + "_other", "Control+Alt+KeyP", true);
    portal.emit(session, "Control+Alt+KeyQ", true);
    portal.emit(session, "Control+Alt+KeyP", true);
    portal.emit(session, "Control+Alt+KeyP", false);
    EXPECT_EQ(wait_for(2),
              (std::vector<report>{{privacy, shortcut_state::pressed}, {privacy, shortcut_state::released}}));
}

struct refusal_case {
    const char* label;
    std::uint32_t response;
    bool omit_id;
    bool silent;
    const char* error;
};

void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.label;
}

class portal_refusal : public portal_service, public testing::WithParamInterface<refusal_case> {};

TEST_P(portal_refusal, fails_the_registration_and_keeps_what_was_bound) {
    const auto& c = GetParam();
    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    const std::string first_session = portal.binds().at(0).session;

    portal.answer_binds(c.response, c.omit_id ? std::set<std::string>{"Control+Shift+F5"} : std::set<std::string>{},
                        c.silent);
    const auto refused = service->register_shortcut(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
    const auto binds = portal.binds();
    ASSERT_EQ(binds.size(), 2U);
    // The refused set's session is given up, the first one still serves.
    EXPECT_EQ(portal.wait_for_closed_session(binds[1].session).count(binds[1].session), 1U);
    EXPECT_FALSE(portal.closed_sessions().contains(first_session));
    if (c.silent) {
        // The request is withdrawn, which closes any dialog it left open.
        EXPECT_EQ(portal.wait_for_closed_requests(1).size(), 1U);
    }
    portal.emit(first_session, "Control+Alt+KeyP", true);
    EXPECT_EQ(wait_for(1), (std::vector<report>{{privacy, shortcut_state::pressed}}));
}

INSTANTIATE_TEST_SUITE_P(
    shortcut_service_portal, portal_refusal,
    testing::Values(refusal_case{"cancelled_by_the_user", 1, false, false, "combination refused by the user"},
                    refusal_case{"portal_failure", 2, false, false, "shortcut portal failed"},
                    refusal_case{"id_left_out", 0, true, false, "combination held by another program"},
                    refusal_case{"no_answer", 0, false, true, "shortcut portal did not answer"}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST_F(portal_service, a_changed_set_is_bound_on_a_new_session) {
    // The fake takes one bind per session, as GNOME's portal does.
    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    ASSERT_TRUE(succeeded(service->register_shortcut(other)));
    const auto binds = portal.binds();
    ASSERT_EQ(binds.size(), 2U);
    EXPECT_NE(binds[1].session, binds[0].session);
    EXPECT_EQ(binds[1].ids, (std::vector<std::string>{"Control+Alt+KeyP", "Control+Shift+F5"}));
    EXPECT_EQ(portal.wait_for_closed_session(binds[0].session).count(binds[0].session), 1U);

    portal.emit(binds[1].session, "Control+Shift+F5", true);
    portal.emit(binds[1].session, "Control+Alt+KeyP", true);
    EXPECT_EQ(wait_for(2), (std::vector<report>{{other, shortcut_state::pressed}, {privacy, shortcut_state::pressed}}));
}

TEST_F(portal_service, unregistering_binds_what_remains_and_closes_the_session_when_nothing_does) {
    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    ASSERT_TRUE(succeeded(service->register_shortcut(other)));
    // Counted: a second registration binds nothing new and one unregistration releases nothing.
    ASSERT_TRUE(succeeded(service->register_shortcut(other)));
    ASSERT_TRUE(succeeded(service->unregister_shortcut(other)));
    ASSERT_EQ(portal.binds().size(), 2U);

    ASSERT_TRUE(succeeded(service->unregister_shortcut(other)));
    auto binds = portal.binds();
    ASSERT_EQ(binds.size(), 3U);
    EXPECT_EQ(binds[2].ids, std::vector<std::string>{"Control+Alt+KeyP"});
    const std::string& session = binds[2].session;
    portal.emit(session, "Control+Shift+F5", true);
    EXPECT_TRUE(before_marker(session, privacy, "Control+Alt+KeyP").empty());

    ASSERT_TRUE(succeeded(service->unregister_shortcut(privacy)));
    EXPECT_EQ(portal.binds().size(), 3U); // no bind of an empty set: the session just ends
    EXPECT_EQ(portal.wait_for_closed_session(session).count(session), 1U);
    const auto refused = service->unregister_shortcut(privacy);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "combination not registered");
}

TEST_F(portal_service, a_session_the_desktop_closes_reports_nothing_more_and_registering_binds_again) {
    auto options = quick();
    options.rebind_first_wait = 1h; // only the registration binds again
    service = make_portal_shortcut_service(options);
    ASSERT_TRUE(service->start([this](const Shortcut& shortcut, shortcut_state state) {
        const std::scoped_lock lock(mutex);
        reports.push_back({shortcut, state});
        changed.notify_all();
    }));
    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    const std::string session = portal.binds().at(0).session;
    portal.close_session_by_itself(session);
    portal.emit(session, "Control+Alt+KeyP", true);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(reports_so_far(), 0U);

    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    const auto binds = portal.binds();
    ASSERT_EQ(binds.size(), 2U);
    portal.emit(binds[1].session, "Control+Alt+KeyP", true);
    EXPECT_EQ(wait_for(1), (std::vector<report>{{privacy, shortcut_state::pressed}}));
}

TEST_F(portal_service, a_session_the_desktop_closes_is_bound_again_by_itself) {
    watch();
    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    ASSERT_TRUE(succeeded(service->register_shortcut(other)));
    const std::string old_session = portal.binds().at(1).session;
    // The first try is refused: the next one waits longer, and binds.
    portal.answer_binds(2);
    portal.close_session_by_itself(old_session);
    EXPECT_EQ(wait_for_claims(1), std::vector<bool>{false});
    portal.wait_for_binds(3);
    portal.answer_binds(0);
    const auto binds = portal.wait_for_binds(4);
    ASSERT_EQ(binds.size(), 4U);
    EXPECT_EQ(binds[3].ids, (std::vector<std::string>{"Control+Alt+KeyP", "Control+Shift+F5"}));
    EXPECT_EQ(wait_for_claims(2), (std::vector<bool>{false, true}));

    portal.emit(old_session, "Control+Alt+KeyP", true);
    EXPECT_TRUE(before_marker(binds[3].session, other, "Control+Shift+F5").empty());
    portal.emit(binds[3].session, "Control+Alt+KeyP", true);
    EXPECT_EQ(wait_for(1), (std::vector<report>{{privacy, shortcut_state::pressed}}));
    // Counts survive the rebind: the last unregistration of one leaves the other bound.
    ASSERT_TRUE(succeeded(service->unregister_shortcut(other)));
    EXPECT_EQ(portal.wait_for_binds(5).back().ids, std::vector<std::string>{"Control+Alt+KeyP"});
}

TEST_F(portal_service, a_portal_that_restarts_is_bound_again_once_it_is_back) {
    watch();
    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    portal.release_name();
    EXPECT_EQ(wait_for_claims(1), std::vector<bool>{false});
    // Gone for longer than a few retries; the new portal is bound at once.
    std::this_thread::sleep_for(600ms);
    fake_portal restarted(address());
    ASSERT_TRUE(restarted.ready());
    const auto binds = restarted.wait_for_binds(1);
    ASSERT_EQ(binds.size(), 1U);
    EXPECT_EQ(binds[0].ids, std::vector<std::string>{"Control+Alt+KeyP"});
    EXPECT_EQ(wait_for_claims(2), (std::vector<bool>{false, true}));
    restarted.emit(binds[0].session, "Control+Alt+KeyP", true);
    EXPECT_EQ(wait_for(1), (std::vector<report>{{privacy, shortcut_state::pressed}}));
}

TEST_F(portal_service, a_portal_that_goes_away_mid_request_fails_it_at_once) {
    service = make_portal_shortcut_service(); // waits a minute for an answer
    ASSERT_TRUE(service->start([](const Shortcut&, shortcut_state) {}));
    portal.answer_binds(0, {}, true);
    auto registered = std::async(std::launch::async, [this] { return service->register_shortcut(privacy); });
    portal.wait_for_binds(1);
    portal.release_name();
    ASSERT_EQ(registered.wait_for(5s), std::future_status::ready);
    const auto outcome = registered.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "shortcut portal failed");
}

TEST_F(portal_service, no_handler_runs_once_stop_returns) {
    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    const std::string session = portal.binds().at(0).session;
    hold_handler(true);
    portal.emit(session, "Control+Alt+KeyP", true);
    portal.emit(session, "Control+Alt+KeyP", false);
    ASSERT_EQ(wait_for(1).size(), 1U); // the press is in the handler, the release waits behind it

    auto stopped = std::async(std::launch::async, [this] { service->stop(); });
    // The stop waits for the handler under way.
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    hold_handler(false);
    stopped.get();
    portal.emit(session, "Control+Alt+KeyP", true);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reports_so_far(), 1U);
    EXPECT_EQ(portal.wait_for_closed_session(session).count(session), 1U);

    service->stop();
    const auto refused = service->register_shortcut(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "shortcut service stopped");
    EXPECT_FALSE(service->start([](const Shortcut&, shortcut_state) {}));
}

TEST_F(portal_service, a_stop_answers_a_registration_still_waiting_for_the_portal) {
    service = make_portal_shortcut_service(); // waits a minute for an answer
    ASSERT_TRUE(service->start([](const Shortcut&, shortcut_state) {}));
    portal.answer_binds(0, {}, true);
    auto registered = std::async(std::launch::async, [this] { return service->register_shortcut(privacy); });
    portal.wait_for_binds(1);
    service->stop();
    const auto outcome = registered.get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "shortcut service stopped");
}

TEST_F(portal_service, a_stop_from_within_the_handler_ends_the_reports) {
    service = make_portal_shortcut_service(quick());
    ASSERT_TRUE(service->start([this](const Shortcut& shortcut, shortcut_state state) {
        service->stop();
        const std::scoped_lock lock(mutex);
        reports.push_back({shortcut, state});
        changed.notify_all();
    }));
    ASSERT_TRUE(succeeded(service->register_shortcut(privacy)));
    const std::string session = portal.binds().at(0).session;
    portal.emit(session, "Control+Alt+KeyP", true);
    portal.emit(session, "Control+Alt+KeyP", false);
    ASSERT_EQ(wait_for(1).size(), 1U);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reports_so_far(), 1U);
}

TEST(shortcut_service_portal_unstarted, refuses_registration) {
    const auto service = make_portal_shortcut_service();
    const auto refused = service->register_shortcut(parse_shortcut("F5").value());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "shortcut service not started");
}

} // namespace
} // namespace tovi::detail
