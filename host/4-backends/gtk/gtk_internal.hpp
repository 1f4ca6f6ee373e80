#pragma once

// What the GTK platform's files share: the state behind each window and behind the platform,
// and the one way every operation reaches the UI thread. Only this folder includes it.

#include "gtk/gtk_platform.hpp"
#include "gtk/gtk_services.hpp"
#include "gtk/worker_pool.hpp"
#include "linux/session.hpp"
#include "platform/bridge.hpp"
#include "platform/crash_budget.hpp"
#include "platform/event_pacer.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tovi {

template <class T> struct g_object_deleter {
    void operator()(T* object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T> using g_ptr = std::unique_ptr<T, g_object_deleter<T>>;

struct gtk_window_state {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    event_subscriptions subscriptions;
    std::function<void(physical_position)> on_moved;
    std::function<void()> on_revealed;
    std::optional<physical_position> last_position;
    std::string address;  // the page this view shows
    crash_budget crashes; // of its web process
    bool dragged = false; // the user has begun a drag of it since it was last shown again

    std::vector<window_rect> input_region; // where it takes the pointer; empty: everywhere
    guint drag_watch = 0;                  // polls for the end of a drag, which has the whole window
};

inline constexpr std::string_view loop_ended_error = "the event loop has ended";

struct gtk_platform::impl {
    app_context context;
    command_table commands;
    std::string allowed_origin;
    bool software_graphics = false;
    desktop_session session = desktop_session::x11;
    WebKitWebContext* web_context = nullptr;
    std::thread::id ui_thread;
    std::map<std::string, std::unique_ptr<gtk_window_state>, std::less<>> windows;
    std::unique_ptr<detail::worker_pool> workers;
    std::unique_ptr<shortcut_service> shortcut_service_instance;
    std::unique_ptr<detail::tray_host> tray;
    std::atomic<int> exit_status{0};
    std::atomic<bool> loop_ended{false};

    gtk_platform* owner = nullptr;
    GDBusConnection* session_bus = nullptr; // held while the instance object is exported

    // Events waiting for the UI thread: the props' latest state per window, and how many taps.
    event_pacer pacer;
    guint instance_object = 0;
    // What a later start's request to show the pet does; unset, the pet window is shown.
    std::function<void()> show_asked;

    gtk_window_state* find(std::string_view label) {
        const auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    // Runs `task` on the UI thread (inline when already there) and returns what it returns;
    // `when_ended` when the event loop ended before the task could run.
    template <class F> std::invoke_result_t<F&> call_on_ui(F task, std::invoke_result_t<F&> when_ended) {
        auto value = std::move(when_ended);
        owner->run_on_ui_and_wait([&] { value = task(); });
        return value;
    }

    // `task(window)` on the UI thread for the window with this label, or the "no window" error.
    template <class F> auto with_window(std::string_view label, F task) {
        using outcome = std::invoke_result_t<F&, gtk_window_state&>;
        return call_on_ui(
            [&]() -> outcome {
                gtk_window_state* w = find(label);
                if (w == nullptr) {
                    return std::unexpected("no window labelled \"" + std::string(label) + "\"");
                }
                return task(*w);
            },
            fail(loop_ended_error));
    }

    // gtk_windows.cpp
    result<> create(const window_properties& properties);
    void window_destroyed(const std::string& label);
    void window_configured(gtk_window_state& w, GdkEventConfigure* event);
    // Gives the whole window the pointer until the button is let go, then its region again.
    void hold_pointer_for_drag(gtk_window_state& w);

    // gtk_web_view.cpp
    WebKitWebView* create_web_view(gtk_window_state& state, const window_properties& properties);
    void on_message(gtk_window_state& w, JSCValue* message, WebKitScriptMessageReply* reply);
    // Runs the event in the window's page; `done` runs on the UI thread once the page has run
    // it, or at once when it is not delivered. False when it is not delivered.
    bool deliver(std::string_view label, std::string_view event, const std::string& payload_text,
                 std::function<void()> done = {});
    // Sends the label's latest waiting state, unless the page still works on the one before.
    void deliver_latest_state(const std::string& label);
    void web_process_ended(gtk_window_state& w, WebKitWebProcessTerminationReason reason);
    void reload_after_giving_up(gtk_window_state& w);

    // gtk_scheme.cpp
    void register_scheme();
    void serve(WebKitURISchemeRequest* request);
};

// The origin our own pages are served from.
inline constexpr std::string_view bundle_origin = "tovi://localhost";

// Whether WebKit will draw WebGL on the CPU (gtk_web_view.cpp).
bool draws_in_software();

// Where WebGL is drawn on the CPU, keeps this process from loading a GL driver it would never
// draw with; the web process loads its own as before. Both are called before any thread of ours
// starts: `open_display_without_gl` in place of gtk_init, `leave_egl_without_driver` before the
// first web view exists.
bool open_display_without_gl();
void leave_egl_without_driver();

} // namespace tovi
