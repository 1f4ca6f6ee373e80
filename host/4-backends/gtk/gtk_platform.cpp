#include "gtk/gtk_platform.hpp"

#include "base/commands.hpp"
#include "gtk/bridge_script.hpp"
#include "gtk/gtk_services.hpp"
#include "gtk/worker_pool.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace tovi {

namespace {

constexpr std::string_view scheme = "tovi";
constexpr std::string_view bundle_origin = "tovi://localhost";
constexpr std::size_t worker_threads = 4;

template <class T> struct g_object_deleter {
    void operator()(T* object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T> using g_ptr = std::unique_ptr<T, g_object_deleter<T>>;

// The origin (scheme://host[:port]) of an address, or empty.
std::string origin_of(std::string_view uri) {
    const std::size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const std::size_t host_end = uri.find_first_of("/?#", scheme_end + 3);
    return std::string(uri.substr(0, host_end));
}

// Whether WebKit will draw WebGL on the CPU: Mesa falls back to its software
// rasteriser when told to, or when no GPU render node can be opened. The pet
// page cannot tell (WebKit hides the renderer's name) and draws more sparingly
// when told, as each of its frames then costs tens of milliseconds.
bool draws_in_software() {
    if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        forced != nullptr && *forced != '\0' && std::string_view(forced) != "0") {
        return true;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const bool render_node = entry.path().filename().string().starts_with("renderD");
        if (render_node && ::access(entry.path().c_str(), R_OK | W_OK) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

struct gtk_window_state {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::set<std::string, std::less<>> subscriptions;
    std::function<void(physical_position)> on_moved;
    std::optional<physical_position> last_position;
};

struct gtk_platform::impl {
    app_context context;
    command_table commands;
    std::string allowed_origin;
    bool software_graphics = false;
    WebKitWebContext* web_context = nullptr;
    std::thread::id ui_thread;
    std::map<std::string, std::unique_ptr<gtk_window_state>, std::less<>> windows;
    std::unique_ptr<detail::worker_pool> workers;
    std::unique_ptr<shortcut_service> shortcut_service_instance;
    std::unique_ptr<detail::tray_host> tray;
    std::atomic<int> exit_status{0};
    std::atomic<bool> loop_ended{false};
    std::function<void(int)> quit_hook;

    gtk_platform* owner = nullptr;

    gtk_window_state* find(std::string_view label) {
        const auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    void serve(WebKitURISchemeRequest* request);
    void on_message(gtk_window_state& w, JSCValue* message, WebKitScriptMessageReply* reply);
    void deliver(std::string_view label, std::string_view event, const std::string& payload_text);
    void window_destroyed(const std::string& label);
    void window_configured(gtk_window_state& w, GdkEventConfigure* event);
    result<> create(const window_properties& properties);
};

namespace {

// Runs a posted closure once on the UI thread; the destroy-notify frees it even if the loop stops first.
gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const result<json>& outcome) {
    if (outcome) {
        const std::string text = outcome->dump();
        g_ptr<JSCValue> value(jsc_value_new_from_json(context, text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    } else {
        webkit_script_message_reply_return_error_message(reply, outcome.error().c_str());
    }
}

} // namespace

void gtk_platform::impl::serve(WebKitURISchemeRequest* request) {
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const bundle_file* file = nullptr;
    if (context.bundle && origin_of(uri) == bundle_origin) {
        file = context.bundle->find(uri.substr(bundle_origin.size()));
    }
    GInputStream* stream = nullptr;
    if (file != nullptr) {
        stream =
            g_memory_input_stream_new_from_data(file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr);
    } else {
        static constexpr std::string_view not_found = "not found";
        stream = g_memory_input_stream_new_from_data(not_found.data(), not_found.size(), nullptr);
    }
    g_ptr<GInputStream> stream_ref(stream);
    g_ptr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream, file != nullptr ? static_cast<gint64>(file->bytes.size()) : 9));
    // The headers replace what set_content_type would say, so they carry the type themselves.
    const char* type = file != nullptr ? file->content_type.c_str() : "text/plain; charset=utf-8";
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Content-Security-Policy", context.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", bundle_origin.data());
    if (file != nullptr) {
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    } else {
        webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
    }
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void gtk_platform::impl::on_message(gtk_window_state& w, JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCContext* js = jsc_value_get_context(message);
    const char* uri = webkit_web_view_get_uri(w.view);
    if (uri == nullptr || origin_of(uri) != allowed_origin) {
        webkit_script_message_reply_return_error_message(reply, "refused: the page is not one of Tovi's own");
        return;
    }
    json request;
    {
        gchar* text = jsc_value_to_json(message, 0);
        request = json::parse(text != nullptr ? text : "null", nullptr, false);
        g_free(text);
    }
    if (!request.is_object() || !request.contains("kind") || !request["kind"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
        return;
    }
    const std::string kind = request["kind"];

    if (kind == "listen" || kind == "unlisten") {
        if (!context.permissions.listen.contains(w.label)) {
            webkit_script_message_reply_return_error_message(reply,
                                                             "not allowed: this window may not subscribe to events");
            return;
        }
        const auto event = request.find("event");
        if (event == request.end() || !event->is_string()) {
            webkit_script_message_reply_return_error_message(reply,
                                                             argument_error("event", "expected a string").c_str());
            return;
        }
        if (kind == "listen") {
            w.subscriptions.insert(event->get<std::string>());
        } else {
            w.subscriptions.erase(event->get<std::string>());
        }
        reply_with(reply, js, json(nullptr));
        return;
    }

    if (kind == "drag") {
        if (!context.permissions.drag.contains(w.label)) {
            webkit_script_message_reply_return_error_message(reply, "not allowed: this window may not be dragged");
            return;
        }
        GdkDisplay* display = gtk_widget_get_display(w.window);
        GdkSeat* seat = gdk_display_get_default_seat(display);
        gint x = 0;
        gint y = 0;
        gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, GDK_CURRENT_TIME);
        reply_with(reply, js, json(nullptr));
        return;
    }

    if (kind != "invoke") {
        webkit_script_message_reply_return_error_message(reply, "malformed bridge message");
        return;
    }
    const auto name = request.find("command");
    if (name == request.end() || !name->is_string()) {
        webkit_script_message_reply_return_error_message(reply, unknown_command_error("").c_str());
        return;
    }
    const auto found = commands.find(name->get<std::string_view>());
    if (found == commands.end()) {
        webkit_script_message_reply_return_error_message(reply,
                                                         unknown_command_error(name->get<std::string>()).c_str());
        return;
    }
    json args = request.contains("args") ? request["args"] : json::object();
    if (args.is_null()) args = json::object();
    if (!args.is_object()) {
        webkit_script_message_reply_return_error_message(reply, argument_error("args", "expected an object").c_str());
        return;
    }

    const command& cmd = found->second;
    if (cmd.thread == command_thread::main) {
        reply_with(reply, js, cmd.run(command_call{w.label, args}));
        return;
    }
    // A worker command may wait for the UI thread, so it must not run here; the
    // reply goes back through the UI thread, the only one allowed to touch WebKit.
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    workers->submit([this, run = cmd.run, label = w.label, args = std::move(args), reply, js] {
        result<json> outcome = run(command_call{label, args});
        owner->post_to_ui([reply, js, outcome = std::move(outcome)] {
            reply_with(reply, js, outcome);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    });
}

void gtk_platform::impl::deliver(std::string_view label, std::string_view event, const std::string& payload_text) {
    gtk_window_state* w = find(label);
    if (w == nullptr || !w->subscriptions.contains(event)) {
        return;
    }
    // The payload travels as a string the page parses: it is data, never code.
    const std::string script = "window.__toviDeliver&&window.__toviDeliver(" +
                               json(std::string(event)).dump(-1, ' ', true) + "," +
                               json(payload_text).dump(-1, ' ', true) + ")";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void gtk_platform::impl::window_destroyed(const std::string& label) {
    windows.erase(label);
    if (windows.empty() && !loop_ended.load()) {
        owner->exit(0);
    }
}

void gtk_platform::impl::window_configured(gtk_window_state& w, GdkEventConfigure* event) {
    const int scale = gtk_widget_get_scale_factor(w.window);
    const physical_position p{event->x * scale, event->y * scale};
    if (w.last_position && *w.last_position == p) {
        return;
    }
    w.last_position = p;
    if (w.on_moved) {
        w.on_moved(p);
    }
}

result<> gtk_platform::impl::create(const window_properties& properties) {
    if (windows.contains(properties.label)) {
        return std::unexpected("a window labelled \"" + properties.label + "\" exists");
    }
    auto state = std::make_unique<gtk_window_state>();
    state->label = properties.label;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state->window = window;
    gtk_window_set_title(GTK_WINDOW(window), properties.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(window), properties.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), properties.resizable ? TRUE : FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), properties.always_on_top ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), properties.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), properties.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), properties.focus ? TRUE : FALSE);
    const int width = static_cast<int>(std::lround(properties.width));
    const int height = static_cast<int>(std::lround(properties.height));
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    if (properties.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual != nullptr) {
            gtk_widget_set_visual(window, visual);
        }
        gtk_widget_set_app_paintable(window, TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string allow = allowed_origin + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridge_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tovi", nullptr);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
    g_object_unref(content); // the view holds it
    state->view = view;
    if (properties.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    if (!properties.resizable) {
        gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    gtk_window_state* raw = state.get();
    g_signal_connect(content, "script-message-with-reply-received::tovi",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         auto* w = static_cast<gtk_window_state*>(data);
                         auto* self = static_cast<impl*>(g_object_get_data(G_OBJECT(w->window), "tovi-platform"));
                         self->on_message(*w, message, reply);
                         return TRUE;
                     }),
                     raw);
    g_object_set_data(G_OBJECT(window), "tovi-platform", this);
    g_signal_connect(window, "configure-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure* event, gpointer data) -> gboolean {
                         auto* self = static_cast<impl*>(g_object_get_data(G_OBJECT(widget), "tovi-platform"));
                         self->window_configured(*static_cast<gtk_window_state*>(data), event);
                         return FALSE;
                     }),
                     raw);
    // Closing a window destroys it; the last one gone ends the program.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         auto* self = static_cast<impl*>(g_object_get_data(G_OBJECT(widget), "tovi-platform"));
                         self->window_destroyed(static_cast<gtk_window_state*>(data)->label);
                     }),
                     raw);

    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) -> gboolean {
                         std::cerr << "Tovi页面加载失败：" << error->message << '\n';
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
                         std::cerr << "Tovi页面进程意外退出\n";
                     }),
                     nullptr);
    std::string address =
        (context.dev_server_url.empty() ? std::string(bundle_origin) + "/" : context.dev_server_url) + properties.page;
    if (software_graphics) {
        address += properties.page.find('?') == std::string::npos ? "?graphics=software" : "&graphics=software";
    }
    webkit_web_view_load_uri(view, address.c_str());

    windows.emplace(properties.label, std::move(state));
    gtk_widget_show(GTK_WIDGET(view));
    if (properties.visible) {
        gtk_widget_show(window);
        if (properties.focus) gtk_window_present(GTK_WINDOW(window));
    } else {
        gtk_widget_realize(window);
    }
    return {};
}

// ---------------------------------------------------------------------------

gtk_platform::gtk_platform(std::unique_ptr<impl> state) : m(std::move(state)) {
    m->owner = this;
}

gtk_platform::~gtk_platform() {
    m->loop_ended.store(true);
    m->workers.reset();
}

void gtk_platform::set_commands(command_table commands) {
    m->commands = std::move(commands);
}

result<std::unique_ptr<gtk_platform>> gtk_platform::start(app_context context) {
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return std::unexpected("cannot open the display");
    }
    auto state = std::make_unique<impl>();
    state->context = std::move(context);
    state->allowed_origin =
        state->context.dev_server_url.empty() ? std::string(bundle_origin) : origin_of(state->context.dev_server_url);
    state->ui_thread = std::this_thread::get_id();
    state->software_graphics = draws_in_software();

    // Pages keep nothing on disk: no cookies, caches or local storage of ours to leak or lose.
    state->web_context = webkit_web_context_new_ephemeral();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(state->web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.data());
    impl* raw = state.get();
    webkit_web_context_register_uri_scheme(
        state->web_context, scheme.data(),
        +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<impl*>(data)->serve(request); }, raw,
        nullptr);

    state->workers = std::make_unique<detail::worker_pool>(worker_threads);
    state->shortcut_service_instance = detail::make_shortcut_service();
    state->tray = detail::make_tray_host();
    auto platform = std::unique_ptr<gtk_platform>(new gtk_platform(std::move(state)));
    return platform;
}

int gtk_platform::run(std::function<result<>()> setup) {
    struct ready_state {
        gtk_platform* self;
        std::function<result<>()> setup;
    };
    auto* ready = new ready_state{this, std::move(setup)};
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) -> gboolean {
            auto* r = static_cast<ready_state*>(data);
            if (auto created = r->self->m->create(r->self->m->context.pet_window); !created) {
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
    m->loop_ended.store(true);
    // Closing what is left, so web processes end with us.
    while (!m->windows.empty()) {
        gtk_widget_destroy(m->windows.begin()->second->window);
    }
    return m->exit_status.load();
}

result<> gtk_platform::create_window(const window_properties& properties) {
    result<> outcome;
    run_on_ui_and_wait([&] { outcome = m->create(properties); });
    return outcome;
}

bool gtk_platform::has_window(std::string_view label) {
    bool found = false;
    run_on_ui_and_wait([&] { found = m->find(label) != nullptr; });
    return found;
}

namespace {
std::string missing(std::string_view label) {
    return "no window labelled \"" + std::string(label) + "\"";
}
} // namespace

#define TOVI_WITH_WINDOW(label, body)                                                                                  \
    result<> outcome;                                                                                                  \
    run_on_ui_and_wait([&] {                                                                                           \
        gtk_window_state* w = m->find(label);                                                                          \
        if (w == nullptr) {                                                                                            \
            outcome = std::unexpected(missing(label));                                                                 \
            return;                                                                                                    \
        }                                                                                                              \
        body                                                                                                           \
    });                                                                                                                \
    return outcome

result<> gtk_platform::show_window(std::string_view label) {
    TOVI_WITH_WINDOW(label, {
        gtk_widget_show(w->window);
        gtk_window_present(GTK_WINDOW(w->window));
    });
}

result<> gtk_platform::hide_window(std::string_view label) {
    TOVI_WITH_WINDOW(label, { gtk_widget_hide(w->window); });
}

result<bool> gtk_platform::is_window_visible(std::string_view label) {
    result<bool> outcome = false;
    run_on_ui_and_wait([&] {
        gtk_window_state* w = m->find(label);
        outcome = w == nullptr ? result<bool>(std::unexpected(missing(label)))
                               : result<bool>(gtk_widget_get_visible(w->window) != FALSE);
    });
    return outcome;
}

result<> gtk_platform::focus_window(std::string_view label) {
    TOVI_WITH_WINDOW(label, { gtk_window_present(GTK_WINDOW(w->window)); });
}

result<> gtk_platform::close_window(std::string_view label) {
    TOVI_WITH_WINDOW(label, { gtk_window_close(GTK_WINDOW(w->window)); });
}

result<> gtk_platform::set_window_title(std::string_view label, std::string_view title) {
    TOVI_WITH_WINDOW(label, { gtk_window_set_title(GTK_WINDOW(w->window), std::string(title).c_str()); });
}

result<> gtk_platform::set_window_size(std::string_view label, double width, double height) {
    TOVI_WITH_WINDOW(label, {
        const int wi = static_cast<int>(std::lround(width));
        const int he = static_cast<int>(std::lround(height));
        if (wi <= 0 || he <= 0) {
            outcome = std::unexpected("invalid window size");
            return;
        }
        if (gtk_window_get_resizable(GTK_WINDOW(w->window)) == FALSE) {
            gtk_widget_set_size_request(GTK_WIDGET(w->view), wi, he);
        }
        gtk_window_resize(GTK_WINDOW(w->window), wi, he);
    });
}

result<> gtk_platform::set_window_position(std::string_view label, physical_position position) {
    TOVI_WITH_WINDOW(label, {
        const int scale = gtk_widget_get_scale_factor(w->window);
        gtk_window_move(GTK_WINDOW(w->window), position.x / scale, position.y / scale);
    });
}

result<> gtk_platform::center_window(std::string_view label) {
    TOVI_WITH_WINDOW(label, {
        GdkDisplay* display = gtk_widget_get_display(w->window);
        GdkWindow* gdk_window = gtk_widget_get_window(w->window);
        GdkMonitor* monitor = gdk_window != nullptr ? gdk_display_get_monitor_at_window(display, gdk_window)
                                                    : gdk_display_get_primary_monitor(display);
        if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) {
            outcome = std::unexpected("no monitor to centre on");
            return;
        }
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
        gtk_window_move(GTK_WINDOW(w->window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    });
}

result<std::vector<monitor_rect>> gtk_platform::monitors() {
    std::vector<monitor_rect> list;
    run_on_ui_and_wait([&] {
        GdkDisplay* display = gdk_display_get_default();
        const int n = gdk_display_get_n_monitors(display);
        for (int i = 0; i < n; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            const int scale = gdk_monitor_get_scale_factor(monitor);
            list.push_back({area.x * scale, area.y * scale, static_cast<std::uint32_t>(area.width * scale),
                            static_cast<std::uint32_t>(area.height * scale)});
        }
    });
    return list;
}

result<> gtk_platform::on_window_moved(std::string_view label, std::function<void(physical_position)> handler) {
    TOVI_WITH_WINDOW(label, { w->on_moved = std::move(handler); });
}

#undef TOVI_WITH_WINDOW

void gtk_platform::emit(std::string_view label, std::string_view event, const json& payload) {
    post_to_ui([this, label = std::string(label), event = std::string(event), text = payload.dump()] {
        m->deliver(label, event, text);
    });
}

void gtk_platform::post_to_ui(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
}

void gtk_platform::run_on_ui_and_wait(std::function<void()> task) {
    if (on_ui_thread()) {
        task();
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
        if (m->loop_ended.load()) return;
    }
}

void gtk_platform::spawn(std::function<void()> task) {
    m->workers->submit(std::move(task));
}

bool gtk_platform::on_ui_thread() const {
    return std::this_thread::get_id() == m->ui_thread;
}

result<std::filesystem::path> gtk_platform::data_dir() {
    const gchar* base = g_get_user_data_dir();
    if (base == nullptr || *base == '\0') {
        return std::unexpected("no user data folder");
    }
    return std::filesystem::path(base) / m->context.identifier;
}

void gtk_platform::exit(int status) {
    m->exit_status.store(status);
    post_to_ui([] {
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

result<std::shared_ptr<menu>> gtk_platform::create_menu(std::vector<menu_entry> entries,
                                                        std::function<void(std::string_view id)> on_click) {
    result<std::shared_ptr<menu>> outcome = std::unexpected("no menus");
    run_on_ui_and_wait([&] { outcome = m->tray->create_menu(*this, std::move(entries), std::move(on_click)); });
    return outcome;
}

result<> gtk_platform::create_tray(const tray_properties& properties) {
    result<> outcome;
    run_on_ui_and_wait([&] { outcome = m->tray->create_tray(properties); });
    return outcome;
}

result<> gtk_platform::set_tray_tooltip(std::string_view id, std::string_view text) {
    result<> outcome;
    run_on_ui_and_wait([&] { outcome = m->tray->set_tooltip(id, text); });
    return outcome;
}

shortcut_service& gtk_platform::shortcuts() {
    return *m->shortcut_service_instance;
}

void gtk_platform::evaluate_script(std::string_view label, std::string_view body,
                                   std::function<void(result<std::string>)> done) {
    post_to_ui([this, label = std::string(label), body = std::string(body), done = std::move(done)]() mutable {
        gtk_window_state* w = m->find(label);
        if (w == nullptr) {
            done(std::unexpected(missing(label)));
            return;
        }
        auto* callback = new std::function<void(result<std::string>)>(std::move(done));
        webkit_web_view_call_async_javascript_function(
            w->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* outcome, gpointer data) {
                std::unique_ptr<std::function<void(result<std::string>)>> finish(
                    static_cast<std::function<void(result<std::string>)>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), outcome, &error);
                if (value == nullptr) {
                    std::string text = error != nullptr ? error->message : "script failed";
                    g_clear_error(&error);
                    (*finish)(std::unexpected(std::move(text)));
                    return;
                }
                gchar* json_text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                std::string text = json_text != nullptr ? json_text : "null";
                g_free(json_text);
                g_object_unref(value);
                (*finish)(std::move(text));
            },
            callback);
    });
}

result<> gtk_platform::load_html(std::string_view label, std::string_view html, std::string_view base_uri) {
    result<> outcome;
    run_on_ui_and_wait([&] {
        gtk_window_state* w = m->find(label);
        if (w == nullptr) {
            outcome = std::unexpected(missing(label));
            return;
        }
        webkit_web_view_load_html(w->view, std::string(html).c_str(), std::string(base_uri).c_str());
    });
    return outcome;
}

GtkWidget* detail::native_window(gtk_platform& platform, std::string_view label) {
    gtk_window_state* w = platform.m->find(label);
    return w == nullptr ? nullptr : w->window;
}

} // namespace tovi
