// The web view in each window: our pages loaded into it, the bridge script injected into them,
// their messages handed to the bridge's protocol and its answers and events handed back.

#include "gtk/bridge_script.hpp"
#include "gtk/gtk_internal.hpp"
#include "platform/page_address.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace tovi {

namespace {

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const result<json>& outcome) {
    if (outcome) {
        const std::string text = outcome->dump();
        const g_ptr<JSCValue> value(jsc_value_new_from_json(context, text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    } else {
        webkit_script_message_reply_return_error_message(reply, outcome.error().c_str());
    }
}

// A native move of the window, from where the pointer is now.
void start_drag(GtkWidget* window) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
}

// Our pages never leave our origin: a link, a script or a dropped file that would show anything
// else is refused, and so is every new window. What the response decision does not show (a
// download) is refused as well.
gboolean decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
    const auto& allowed_origin = *static_cast<const std::string*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (address != nullptr && origin_of(address) == allowed_origin) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)) ==
            FALSE) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    default:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

} // namespace

// Mesa falls back to its software rasteriser when told to, or when no GPU render node can be
// opened. The pet page cannot tell (WebKit hides the renderer's name) and draws more sparingly
// when told, as each of its frames then costs tens of milliseconds.
bool draws_in_software() {
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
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

void gtk_platform::choose_drawing_path() {
    // NOLINTBEGIN(concurrency-mt-unsafe): no other thread exists yet.
    // Where WebGL is drawn on the CPU, Mesa's rasteriser starts a thread per processor and hands
    // every frame's tiles out to all of them. The pet's canvas is a few hundred pixels square:
    // waking a dozen threads for it costs more than the drawing, so on a many-core machine a
    // resting frame cost half as much again and a typing frame twice as much as with one thread.
    // GPU drivers ignore it.
    if (::setenv("LP_NUM_THREADS", "1", 0) != 0) {
        std::perror("Tovi: setenv(LP_NUM_THREADS)");
    }
    // Without a GPU, WebKit's DMA-BUF renderer hands each composited frame over in buffers that
    // no GPU shares, at a cost: the older path over shared memory took a fifth off a resting
    // frame's CPU and 15 MiB off the web process. With a GPU, DMA-BUF is the cheap path.
    if (draws_in_software() && ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0) != 0) {
        std::perror("Tovi: setenv(WEBKIT_DISABLE_DMABUF_RENDERER)");
    }
    // NOLINTEND(concurrency-mt-unsafe)
}

// Where the pet is drawn on the CPU the host draws nothing with GL: the web process has a GL of
// its own. Yet GDK looks for GLX as it opens the display, and WebKit's side of the view opens an
// EGL display for its first page; each loads Mesa's software driver, and LLVM with it, a quarter
// of the host's memory for nothing drawn. Without them WebKit hands the frames over as it does
// anyway where no GPU is shared, and the pet looks the same.
//
// GDK is told GL is off for the time it opens the display; a choice the user made is kept.
bool open_display_without_gl() {
    // NOLINTBEGIN(concurrency-mt-unsafe): no thread of ours runs yet, and GTK starts none.
    const bool ours = std::getenv("GDK_GL") == nullptr && ::setenv("GDK_GL", "disable", 1) == 0;
    const bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
    if (ours) {
        // Gone again before WebKit starts its processes, so they see the user's environment.
        ::unsetenv("GDK_GL");
    }
    // NOLINTEND(concurrency-mt-unsafe)
    return opened;
}

// libglvnd reads its list of EGL drivers once in a process. Reading it now from an empty list
// leaves this process with none, so WebKit's display here fails as it would on a machine without
// EGL; the list is put back as it was before any other process is started.
void leave_egl_without_driver() {
    static constexpr const char* vendors = "__EGL_VENDOR_LIBRARY_DIRS";
    static constexpr const char* files = "__EGL_VENDOR_LIBRARY_FILENAMES";
    static constexpr int egl_extensions = 0x3055; // EGL_EXTENSIONS, as <EGL/egl.h> has it
    using query_string = const char* (*)(void* display, int name);

    // Kept loaded, so the list read now is the one WebKit finds.
    void* egl = ::dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NODELETE);
    if (egl == nullptr) {
        return; // no EGL, so no driver to keep out
    }
    auto* query = reinterpret_cast<query_string>(::dlsym(egl, "eglQueryString"));
    if (query == nullptr) {
        return;
    }
    // NOLINTBEGIN(concurrency-mt-unsafe): no thread of ours runs yet, and GTK starts none.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const std::optional<std::string> saved_vendors = saved(vendors);
    const std::optional<std::string> saved_files = saved(files);
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    // A list of files would be read before the folders; neither names a driver.
    if (::unsetenv(files) == 0 && ::setenv(vendors, "/dev/null", 1) == 0) {
        (void)query(nullptr, egl_extensions); // EGL_NO_DISPLAY: makes libglvnd read the list
    }
    restore(vendors, saved_vendors);
    restore(files, saved_files);
    // NOLINTEND(concurrency-mt-unsafe)
}

WebKitWebView* gtk_platform::impl::create_web_view(gtk_window_state& state, const window_properties& properties) {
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

    g_object_set_data(G_OBJECT(content), "tovi-platform", this);
    g_signal_connect(content, "script-message-with-reply-received::tovi",
                     G_CALLBACK(+[](WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                         auto* self = static_cast<impl*>(g_object_get_data(G_OBJECT(manager), "tovi-platform"));
                         try {
                             self->on_message(*static_cast<gtk_window_state*>(data), message, reply);
                         } catch (...) {
                             // The reply was not given yet: the page's call fails instead of hanging.
                             std::cerr << "Tovi页面请求处理失败\n";
                             webkit_script_message_reply_return_error_message(reply, "internal error");
                         }
                         return TRUE;
                     }),
                     &state);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &allowed_origin);
    // Subscriptions belong to the document that made them: whatever loads next starts with none.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_STARTED) {
                             static_cast<gtk_window_state*>(data)->subscriptions.clear();
                         }
                     }),
                     &state);
    // A file dropped on a page is neither opened nor handed to it.
    gtk_drag_dest_unset(GTK_WIDGET(view));
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) -> gboolean {
                         std::cerr << "Tovi页面加载失败：" << error->message << '\n';
                         return FALSE;
                     }),
                     nullptr);
    g_object_set_data(G_OBJECT(view), "tovi-platform", this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* ended, WebKitWebProcessTerminationReason reason, gpointer data) {
                         auto* self = static_cast<impl*>(g_object_get_data(G_OBJECT(ended), "tovi-platform"));
                         self->web_process_ended(*static_cast<gtk_window_state*>(data), reason);
                     }),
                     &state);

    const std::string address =
        page_address(context.dev_server_url.empty() ? std::string(bundle_origin) + "/" : context.dev_server_url,
                     properties.page, session_name(session), software_graphics);
    state.address = address;
    webkit_web_view_load_uri(view, address.c_str());
    return view;
}

// The crash budget decides; a window given up is hidden until the user shows it again.
void gtk_platform::impl::web_process_ended(gtk_window_state& w, WebKitWebProcessTerminationReason reason) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || loop_ended.load()) {
        return;
    }
    if (w.crashes.crashed(crash_budget::clock::now()) == crash_budget::verdict::give_up) {
        std::cerr << "Tovi页面进程一分钟内多次崩溃，窗口已隐藏；可从托盘菜单重新显示\n";
        gtk_widget_hide(w.window);
        return;
    }
    std::cerr << "Tovi页面进程意外退出，正在重新加载\n";
    webkit_web_view_load_uri(w.view, w.address.c_str());
}

void gtk_platform::impl::reload_after_giving_up(gtk_window_state& w) {
    if (w.crashes.shown_again()) {
        webkit_web_view_load_uri(w.view, w.address.c_str());
    }
}

void gtk_platform::impl::on_message(gtk_window_state& w, JSCValue* message, WebKitScriptMessageReply* reply) {
    JSCContext* js = jsc_value_get_context(message);
    const char* address = webkit_web_view_get_uri(w.view);
    // Copied and freed before the request runs: a command that throws must not leak the text.
    gchar* text = jsc_value_to_json(message, 0);
    const std::string request = text != nullptr ? text : "null";
    g_free(text);
    bridge_step step = read_bridge_message(bridge_rules{commands, context.permissions, allowed_origin}, w.label,
                                           address != nullptr ? address : "", request, w.subscriptions);

    switch (step.what) {
    case bridge_step::action::reply:
        reply_with(reply, js, step.answer);
        return;
    case bridge_step::action::start_drag:
        w.dragged = true;
        hold_pointer_for_drag(w);
        start_drag(w.window);
        reply_with(reply, js, json(nullptr));
        return;
    case bridge_step::action::run_on_worker:
        // The reply goes back through the UI thread, the only one allowed to touch WebKit.
        webkit_script_message_reply_ref(reply);
        g_object_ref(js);
        workers->submit([this, run = std::move(step.worker), label = w.label, args = std::move(step.args), reply, js] {
            result<json> outcome = fail("internal error");
            try {
                outcome = run(command_call{label, args});
            } catch (...) {
                std::cerr << "Tovi页面请求处理失败\n";
            }
            owner->post_to_ui([reply, js, outcome = std::move(outcome)] {
                reply_with(reply, js, outcome);
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            });
        });
        return;
    }
}

bool gtk_platform::impl::deliver(std::string_view label, std::string_view event, const std::string& payload_text,
                                 std::function<void()> done) {
    gtk_window_state* w = find(label);
    // Only ever into our own page, whatever the view shows by now.
    const char* address = w == nullptr ? nullptr : webkit_web_view_get_uri(w->view);
    if (w == nullptr || !w->subscriptions.contains(event) || address == nullptr ||
        origin_of(address) != allowed_origin) {
        if (done) {
            done();
        }
        return false;
    }
    const std::string script = delivery_script(event, payload_text);
    if (!done) {
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return true;
    }
    // WebKit queues scripts for the web process without bound; the page's answer is what
    // says it has caught up.
    webkit_web_view_evaluate_javascript(
        w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* outcome, gpointer data) {
            const std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), outcome, &error)) {
                g_object_unref(value);
            }
            g_clear_error(&error);
            try {
                (*then)();
            } catch (...) {
                std::cerr << "Tovi事件送达后的处理失败\n";
            }
        },
        new std::function<void()>(std::move(done)));
    return true;
}

void gtk_platform::impl::deliver_latest_state(const std::string& label) {
    auto latest = pacer.take_state(label);
    if (!latest) {
        return;
    }
    deliver(label, "props:state", *latest, [this, label] {
        pacer.state_taken_in(label);
        deliver_latest_state(label);
    });
}

// What reaches the page, and when, is the pacer's to say (see event_pacer.hpp); here it is done.
void gtk_platform::emit(std::string_view label, std::string_view event, const json& payload) {
    switch (delivery_of(event)) {
    case event_delivery::latest_state:
        if (m_impl->pacer.offer_state(label, payload)) {
            post_to_ui([this, label = std::string(label)] { m_impl->deliver_latest_state(label); });
        }
        return;
    case event_delivery::capped:
        if (!m_impl->pacer.admit_tap()) {
            return;
        }
        post_to_ui([this, label = std::string(label), event = std::string(event), text = payload.dump()] {
            m_impl->deliver(label, event, text, [this] { m_impl->pacer.tap_run(); });
        });
        return;
    case event_delivery::as_sent:
        post_to_ui([this, label = std::string(label), event = std::string(event), text = payload.dump()] {
            m_impl->deliver(label, event, text);
        });
        return;
    }
}

WebKitWebView* detail::web_view(gtk_platform& platform, std::string_view label) {
    gtk_window_state* w = platform.m_impl->find(label);
    return w == nullptr ? nullptr : w->view;
}

} // namespace tovi
