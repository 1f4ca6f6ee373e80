// The platform's event loop and threads: start-up, the UI thread's queue, the worker pool,
// the end of the loop, and the services (menus, tray, shortcuts) it hands out.

#include "gtk/gtk_internal.hpp"
#include "linux/login_start.hpp"
#include "linux/shortcut_service_x11.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <iostream>

namespace tovi {

namespace {

constexpr std::size_t worker_threads = 4;

// Runs a posted closure once on the UI thread; the destroy-notify frees it even if the loop stops first.
// No exception may unwind through the toolkit's C frames: it would end the program.
gboolean run_posted(gpointer data) {
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
        std::cerr << "Tovi界面任务失败\n";
    }
    return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

gtk_platform::gtk_platform(std::unique_ptr<impl> state) : m_impl(std::move(state)) {
    m_impl->owner = this;
}

gtk_platform::~gtk_platform() {
    m_impl->loop_ended.store(true);
    stop_callers();
    if (m_impl->session_bus != nullptr) {
        if (m_impl->instance_object != 0) {
            g_dbus_connection_unregister_object(m_impl->session_bus, m_impl->instance_object);
        }
        g_object_unref(m_impl->session_bus);
    }
}

namespace {

constexpr const char* instance_path = "/com/corvel/tovi";
constexpr const char* instance_interface = "com.corvel.tovi.Instance";

void on_instance_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    if (std::string_view(method) == "Show") {
        // Runs on the UI thread, which owns the bus's dispatch; a window that cannot be shown
        // (not created yet) leaves the caller nothing to do about it.
        auto* state = static_cast<gtk_platform::impl*>(data);
        if (state->show_asked) {
            state->show_asked();
        } else {
            (void)state->owner->show_window(pet_label);
        }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

} // namespace

bool gtk_platform::claim_instance() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return true;
    }
    m_impl->session_bus = bus;
    const char* id = m_impl->context.identifier.c_str();

    // The object is there before the name, so a later start that finds the name finds it too.
    static const char* const introspection =
        "<node><interface name='com.corvel.tovi.Instance'><method name='Show'/></interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable calls{on_instance_call, nullptr, nullptr, {}};
    m_impl->instance_object = g_dbus_connection_register_object(bus, instance_path, node->interfaces[0], &calls,
                                                                m_impl.get(), nullptr, nullptr);
    g_dbus_node_info_unref(node);

    constexpr guint32 do_not_queue = 4;
    constexpr guint32 primary_owner = 1;
    constexpr guint32 already_owner = 4;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", id, do_not_queue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        // A bus that answers nothing cannot tell us about another start either.
        g_clear_error(&error);
        return true;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer == primary_owner || answer == already_owner) {
        return true;
    }

    GVariant* shown = g_dbus_connection_call_sync(bus, id, instance_path, instance_interface, "Show", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (shown != nullptr) {
        g_variant_unref(shown);
    }
    g_clear_error(&error);
    return false;
}

void gtk_platform::on_show_asked(std::function<void()> handler) {
    m_impl->show_asked = std::move(handler);
}

// Stops every thread of ours that can call into the Parts: no new shortcut presses (a press
// already being handled may still spawn its task), then the workers finish what they run,
// which sees the loop ended and fails fast, and take nothing new.
void gtk_platform::stop_callers() {
    m_impl->shortcut_service_instance->stop();
    m_impl->workers->stop();
}

void gtk_platform::set_commands(command_table commands) {
    m_impl->commands = std::move(commands);
}

result<std::unique_ptr<gtk_platform>> gtk_platform::start(app_context context) {
    const desktop_session session = current_session();
    // On a Wayland session with an X server beside it, the X11 backend lets the desktop honour
    // the pet's position and keep-above, which Wayland gives no client. A backend the user
    // chose is left alone.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    const bool x_server_beside = std::getenv("DISPLAY") != nullptr;
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    const char* backend = std::getenv("GDK_BACKEND");
    const bool only_x11 = session == desktop_session::wayland && x_server_beside && backend == nullptr;
    if (only_x11) {
        gdk_set_allowed_backends("x11");
    }
    // GDK opens the first backend it can: X11 where only it is allowed or the user named it,
    // or where no Wayland display is there to be tried first. On Wayland itself WebKit hands
    // the frames over another way, one not measured without GL, so GL stays on there.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    const bool wayland_display = std::getenv("WAYLAND_DISPLAY") != nullptr;
    const bool opens_x11 = only_x11 || (backend != nullptr ? std::string_view(backend) == "x11" : !wayland_display);
    const bool software = draws_in_software();
    const bool opened = software && opens_x11 ? open_display_without_gl() : gtk_init_check(nullptr, nullptr) != FALSE;
    if (!opened) {
        return fail("cannot open the display");
    }
    if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        if (software) {
            leave_egl_without_driver();
        }
        // Losing the X server ends the program; it says so in its own words first. The handler
        // is process-wide, so it covers every connection of ours (GTK's, the hooks', the shortcuts').
        XSetIOErrorHandler(+[](Display*) -> int {
            static constexpr std::string_view line = "Tovi与显示服务器的连接已断开，程序退出\n";
            (void)::write(STDERR_FILENO, line.data(), line.size());
            std::_Exit(1);
        });
    }
    auto state = std::make_unique<impl>();
    state->context = std::move(context);
    state->allowed_origin =
        state->context.dev_server_url.empty() ? std::string(bundle_origin) : origin_of(state->context.dev_server_url);
    state->ui_thread = std::this_thread::get_id();
    state->software_graphics = software;
    state->session = session;

    // Pages keep nothing on disk: no cookies, caches or local storage of ours to leak or lose.
    state->web_context = webkit_web_context_new_ephemeral();
    state->register_scheme();
    g_signal_connect(
        state->web_context, "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }),
        nullptr);

    // The session ends us with a signal at logout: quit as from the menu, so the last move and
    // every thread are wound up, instead of dying where we stand.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            +[](gpointer data) -> gboolean {
                static_cast<impl*>(data)->owner->exit(0);
                return G_SOURCE_CONTINUE;
            },
            state.get());
    }
    state->workers = std::make_unique<detail::worker_pool>(worker_threads);
    state->shortcut_service_instance = detail::make_x11_shortcut_service();
    state->tray = detail::make_tray_host();
    return std::unique_ptr<gtk_platform>(new gtk_platform(std::move(state)));
}

int gtk_platform::run(std::function<result<>()> setup, const std::function<void()>& loop_ended) {
    struct ready_state {
        gtk_platform* self;
        std::function<result<>()> setup;
    };
    auto* ready = new ready_state{this, std::move(setup)};
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) -> gboolean {
            auto* r = static_cast<ready_state*>(data);
            if (auto created = r->self->m_impl->create(r->self->m_impl->context.pet_window); !created) {
                std::cerr << "Tovi初始化失败：无法创建桌宠窗口：" << created.error() << '\n';
                r->self->exit(1);
                return G_SOURCE_REMOVE;
            }
            if (auto done = r->setup(); !done) {
                std::cerr << "Tovi初始化失败：" << done.error() << '\n';
                r->self->exit(1);
            }
            return G_SOURCE_REMOVE;
        },
        ready, +[](gpointer data) { delete static_cast<ready_state*>(data); });
    gtk_main();
    m_impl->loop_ended.store(true);
    // What it would call ends with the loop.
    m_impl->show_asked = nullptr;
    if (loop_ended) {
        loop_ended();
    }
    stop_callers();
    // Closing what is left, so web processes end with us.
    while (!m_impl->windows.empty()) {
        gtk_widget_destroy(m_impl->windows.begin()->second->window);
    }
    return m_impl->exit_status.load();
}

void gtk_platform::post_to_ui(std::function<void()> task) {
    if (m_impl->loop_ended.load()) {
        return; // nothing would ever run it
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
}

void gtk_platform::run_on_ui_and_wait(std::function<void()> task) {
    if (on_ui_thread()) {
        task();
        return;
    }
    if (m_impl->loop_ended.load()) {
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post_to_ui([task = std::move(task), done] {
        task();
        done->set_value();
    });
    // Once the loop has ended nothing will run the closure; give up rather than hang.
    while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (m_impl->loop_ended.load()) return;
    }
}

void gtk_platform::spawn(std::function<void()> task) {
    m_impl->workers->submit(std::move(task));
}

bool gtk_platform::on_ui_thread() const {
    return std::this_thread::get_id() == m_impl->ui_thread;
}

result<std::filesystem::path> gtk_platform::data_dir() {
    const gchar* base = g_get_user_data_dir();
    if (base == nullptr || *base == '\0') {
        return fail("no user data folder");
    }
    return std::filesystem::path(base) / m_impl->context.identifier;
}

void gtk_platform::exit(int status) {
    m_impl->exit_status.store(status);
    post_to_ui([] {
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

result<std::shared_ptr<menu>> gtk_platform::create_menu(std::vector<menu_entry> entries,
                                                        std::function<void(std::string_view id)> on_click) {
    return m_impl->call_on_ui([&] { return m_impl->tray->create_menu(*this, std::move(entries), std::move(on_click)); },
                              fail(loop_ended_error));
}

result<> gtk_platform::create_tray(const tray_properties& properties) {
    return m_impl->call_on_ui([&] { return m_impl->tray->create_tray(properties); }, fail(loop_ended_error));
}

result<> gtk_platform::set_tray_tooltip(std::string_view id, std::string_view text) {
    return m_impl->call_on_ui([&] { return m_impl->tray->set_tooltip(id, text); }, fail(loop_ended_error));
}

void gtk_platform::use_shortcut_service(std::unique_ptr<shortcut_service> service) {
    m_impl->shortcut_service_instance = std::move(service);
}

shortcut_service& gtk_platform::shortcuts() {
    return *m_impl->shortcut_service_instance;
}

result<bool> gtk_platform::starts_at_login() {
    return detail::autostart_enabled(m_impl->context.identifier);
}

result<> gtk_platform::set_starts_at_login(bool on) {
    return detail::set_autostart(m_impl->context.identifier, on);
}

} // namespace tovi
