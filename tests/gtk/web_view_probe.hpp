#pragma once

// Looks into the page of a window of the running GTK platform, for tests and benchmarks:
// scripts run in it, foreign markup shown in it. Callable from any thread.

#include "gtk/gtk_platform.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tovi::testing {

// Runs a script as the body of an async function in the window's page and hands its JSON
// result (or the error) to `done` on the UI thread.
inline void evaluate_script(gtk_platform& ui, std::string_view label, std::string_view body,
                            std::function<void(result<std::string>)> done) {
    ui.post_to_ui([&ui, label = std::string(label), body = std::string(body), done = std::move(done)]() mutable {
        WebKitWebView* view = detail::web_view(ui, label);
        if (view == nullptr) {
            done(std::unexpected("no window labelled \"" + label + "\""));
            return;
        }
        auto* callback = new std::function<void(result<std::string>)>(std::move(done));
        webkit_web_view_call_async_javascript_function(
            view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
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

// Shows markup in the window as if it came from `base_uri`, for tests of foreign pages.
inline result<> load_html(gtk_platform& ui, std::string_view label, std::string_view html, std::string_view base_uri) {
    result<> outcome = fail("the event loop has ended");
    ui.run_on_ui_and_wait([&] {
        WebKitWebView* view = detail::web_view(ui, label);
        if (view == nullptr) {
            outcome = fail("no window labelled \"" + std::string(label) + "\"");
            return;
        }
        webkit_web_view_load_html(view, std::string(html).c_str(), std::string(base_uri).c_str());
        outcome = {};
    });
    return outcome;
}

} // namespace tovi::testing
