// The password check against a real accessibility bus: a private session bus,
// the desktop's own accessibility launcher and registry, and a GTK window whose
// entries take the focus in turn.

#include "linux/input_source.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace tovi {
namespace {

using namespace std::chrono_literals;

// Clears what would point the probe at some other bus.
void forget_buses() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(input_accessibility, without_a_session_bus_the_answer_is_unknown_at_once) {
    forget_buses();
    const auto probe = make_accessibility_secure_input_probe();
    ASSERT_NE(probe, nullptr);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(probe->check(), secure_answer::unknown);
    EXPECT_EQ(probe->check(), secure_answer::unknown);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
}

class accessibility_bus : public ::testing::Test {
protected:
    // One bus for the whole suite: GTK joins the accessibility bus once per process.
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") == nullptr) {
            return;
        }
        forget_buses();
        forget_display_bus();
        start_session_bus();
        // The test run may switch GTK's accessibility bridge off for other tests.
        unsetenv("NO_AT_BRIDGE");
        unsetenv("GTK_A11Y");
        s_ready = !std::string(s_bus_address).empty() && gtk_init_check(nullptr, nullptr);
    }

    static void TearDownTestSuite() {
        if (s_bus_pid > 0) {
            kill(s_bus_pid, SIGTERM);
            waitpid(s_bus_pid, nullptr, 0);
        }
    }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X display";
        }
        ASSERT_TRUE(s_ready) << "no private session bus (dbus-daemon) or no GTK display";
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        plain = gtk_entry_new();
        secret = gtk_entry_new();
        gtk_entry_set_visibility(GTK_ENTRY(secret), FALSE);
        gtk_container_add(GTK_CONTAINER(box), plain);
        gtk_container_add(GTK_CONTAINER(box), secret);
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
        pump(300ms);
    }

    void TearDown() override {
        if (window != nullptr) {
            gtk_widget_destroy(window);
            pump(50ms);
        }
    }

    // An accessibility bus started earlier on this display (by another program's session)
    // announces itself on the root window, and GTK would join that one instead of ours.
    static void forget_display_bus() {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return;
        }
        XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", False));
        XCloseDisplay(display);
    }

    static void start_session_bus() {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                        const_cast<char*>("--print-address=1"), nullptr};
        const int spawned = posix_spawnp(&s_bus_pid, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            s_bus_pid = -1;
            return;
        }
        std::string address;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            address += c;
        }
        close(out[0]);
        address.copy(s_bus_address, sizeof s_bus_address - 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    // Runs the event loop, which also answers the accessibility bus's questions about our window.
    static void pump(std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // Asks `probe` on another thread until it answers `wanted`, serving the window meanwhile.
    static secure_answer wait_for_answer(secure_input_probe& probe, secure_answer wanted) {
        auto answer = secure_answer::unknown;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            auto asked = std::async(std::launch::async, [&] { return probe.check(); });
            while (asked.wait_for(0ms) != std::future_status::ready) {
                pump(5ms);
            }
            answer = asked.get();
            if (answer == wanted) {
                break;
            }
            pump(50ms);
        }
        return answer;
    }

    GtkWidget* window = nullptr;
    GtkWidget* plain = nullptr;
    GtkWidget* secret = nullptr;
    static inline pid_t s_bus_pid = -1;
    static inline char s_bus_address[512] = {};
    static inline bool s_ready = false;
};

TEST_F(accessibility_bus, follows_the_focus_into_and_out_of_a_password_field) {
    gtk_widget_grab_focus(plain);
    pump(100ms);
    // Made after the focus settled: what is focused now is found without an event.
    const auto probe = make_accessibility_secure_input_probe();
    EXPECT_EQ(wait_for_answer(*probe, secure_answer::no), secure_answer::no);

    gtk_widget_grab_focus(secret);
    EXPECT_EQ(wait_for_answer(*probe, secure_answer::yes), secure_answer::yes);

    gtk_widget_grab_focus(plain);
    EXPECT_EQ(wait_for_answer(*probe, secure_answer::no), secure_answer::no);
}

TEST_F(accessibility_bus, focus_news_waits_from_its_arrival_until_its_answer_is_in_use) {
    gtk_widget_grab_focus(plain);
    pump(100ms);
    const auto probe = make_accessibility_secure_input_probe();
    ASSERT_EQ(wait_for_answer(*probe, secure_answer::no), secure_answer::no);
    probe->settle();
    pump(50ms);
    EXPECT_FALSE(probe->news_waiting());

    gtk_widget_grab_focus(secret);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!probe->news_waiting() && std::chrono::steady_clock::now() < until) {
        pump(2ms);
    }
    EXPECT_TRUE(probe->news_waiting()) << "the focus event never showed as news";
    EXPECT_EQ(wait_for_answer(*probe, secure_answer::yes), secure_answer::yes);
    EXPECT_TRUE(probe->news_waiting()) << "news taken in must wait until its answer is in use";
    // Once the answers are in use the news is spent (more events of the same move may still trickle in).
    probe->settle();
    for (int i = 0; i < 20 && probe->news_waiting(); ++i) {
        pump(20ms);
        wait_for_answer(*probe, secure_answer::yes);
        probe->settle();
    }
    EXPECT_FALSE(probe->news_waiting());
}

// An application of the test's own on the accessibility bus, whose fields report their focus
// and count the questions about their role: the last one is a password field.
class fake_focus_source {
public:
    static constexpr std::uint32_t password_role = 40;
    static constexpr std::uint32_t text_role = 61;

    fake_focus_source() {
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GVariant* reply =
            g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        g_object_unref(session);
        if (reply == nullptr) {
            return;
        }
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        m_bus = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_variant_unref(reply);
        if (m_bus == nullptr) {
            return;
        }
        m_info = g_dbus_node_info_new_for_xml("<node><interface name='org.a11y.atspi.Accessible'>"
                                              "<method name='GetRole'><arg type='u' direction='out'/></method>"
                                              "</interface></node>",
                                              nullptr);
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection*, const char*, const char* path, const char*, const char*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<fake_focus_source*>(data);
                self->asked.emplace_back(path);
                const bool last = std::string_view(path) == self->path_of(field_count - 1);
                g_dbus_method_invocation_return_value(invocation,
                                                      g_variant_new("(u)", last ? password_role : text_role));
            },
            nullptr,
            nullptr,
            {}};
        for (int i = 0; i < field_count; ++i) {
            m_objects.push_back(g_dbus_connection_register_object(m_bus, path_of(i).c_str(), m_info->interfaces[0],
                                                                  &vtable, this, nullptr, nullptr));
        }
    }
    fake_focus_source(const fake_focus_source&) = delete;
    fake_focus_source& operator=(const fake_focus_source&) = delete;
    ~fake_focus_source() {
        if (m_bus == nullptr) {
            return;
        }
        for (const guint object : m_objects) {
            g_dbus_connection_unregister_object(m_bus, object);
        }
        g_dbus_node_info_unref(m_info);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }

    [[nodiscard]] bool ready() const { return m_bus != nullptr; }

    // The focus moves through every field, as held-down Tab does, faster than anyone asks.
    void tab_through() {
        for (int i = 0; i < field_count; ++i) {
            g_dbus_connection_emit_signal(
                m_bus, nullptr, path_of(i).c_str(), "org.a11y.atspi.Event.Object", "StateChanged",
                g_variant_new("(siiva{sv})", "focused", 1, 0, g_variant_new_int32(0), nullptr), nullptr);
        }
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }

    static std::string path_of(int field) { return "/org/a11y/atspi/accessible/field" + std::to_string(field); }

    static constexpr int field_count = 20;
    std::vector<std::string> asked; // the fields whose role was asked, on the test's thread

private:
    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_info = nullptr;
    std::vector<guint> m_objects;
};

TEST_F(accessibility_bus, of_many_queued_focus_moves_only_the_last_is_asked_about) {
    gtk_widget_grab_focus(plain);
    pump(100ms);
    const auto probe = make_accessibility_secure_input_probe();
    ASSERT_EQ(wait_for_answer(*probe, secure_answer::no), secure_answer::no);
    fake_focus_source source;
    ASSERT_TRUE(source.ready());

    source.tab_through();
    pump(300ms); // every move is queued for the probe before it reads any
    EXPECT_EQ(wait_for_answer(*probe, secure_answer::yes), secure_answer::yes);
    EXPECT_EQ(source.asked, std::vector<std::string>{fake_focus_source::path_of(fake_focus_source::field_count - 1)});
}

// A screen saver on the test's session bus, as the desktop's lock screen runs it.
class fake_screen_saver {
public:
    fake_screen_saver(const char* name, const char* path, bool active) : m_name(name), m_path(path), m_active(active) {
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        const std::string xml = std::string("<node><interface name='") + name +
                                "'><method name='GetActive'><arg type='b' direction='out'/></method>"
                                "<signal name='ActiveChanged'><arg type='b'/></signal></interface></node>";
        m_info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer self) {
                g_dbus_method_invocation_return_value(
                    invocation, g_variant_new("(b)", static_cast<fake_screen_saver*>(self)->m_active));
            },
            nullptr,
            nullptr,
            {}};
        m_object =
            g_dbus_connection_register_object(m_bus, path, m_info->interfaces[0], &vtable, this, nullptr, nullptr);
        m_owner =
            g_bus_own_name_on_connection(m_bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
    }
    fake_screen_saver(const fake_screen_saver&) = delete;
    fake_screen_saver& operator=(const fake_screen_saver&) = delete;
    ~fake_screen_saver() {
        g_bus_unown_name(m_owner);
        g_dbus_connection_unregister_object(m_bus, m_object);
        g_dbus_node_info_unref(m_info);
        g_object_unref(m_bus);
    }

    void set_active(bool active) {
        m_active = active;
        g_dbus_connection_emit_signal(m_bus, nullptr, m_path, m_name, "ActiveChanged", g_variant_new("(b)", active),
                                      nullptr);
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }

private:
    const char* m_name;
    const char* m_path;
    gboolean m_active;
    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_info = nullptr;
    guint m_object = 0;
    guint m_owner = 0;
};

TEST_F(accessibility_bus, a_locked_screen_counts_as_secret_input) {
    struct saver_case {
        const char* name;
        const char* path;
    };
    for (const auto& [name, path] : {saver_case{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
                                     saver_case{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"}}) {
        SCOPED_TRACE(name);
        gtk_widget_grab_focus(plain);
        // Locked before the probe first looks.
        auto saver = std::make_unique<fake_screen_saver>(name, path, true);
        pump(200ms);
        const auto probe = make_accessibility_secure_input_probe();
        EXPECT_EQ(wait_for_answer(*probe, secure_answer::yes), secure_answer::yes);

        saver->set_active(false);
        EXPECT_EQ(wait_for_answer(*probe, secure_answer::no), secure_answer::no);
        saver->set_active(true);
        EXPECT_EQ(wait_for_answer(*probe, secure_answer::yes), secure_answer::yes);
        saver.reset();
        pump(100ms);
    }
}

TEST_F(accessibility_bus, a_password_field_focused_before_the_first_check_is_found) {
    gtk_widget_grab_focus(secret);
    pump(100ms);
    const auto probe = make_accessibility_secure_input_probe();
    EXPECT_EQ(wait_for_answer(*probe, secure_answer::yes), secure_answer::yes);
}

} // namespace
} // namespace tovi
