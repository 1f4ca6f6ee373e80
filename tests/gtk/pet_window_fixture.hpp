#pragma once

// The pet window alone on the real desktop, for tests that read its X window back from the
// server: shown at its declared size over a page that fills it. The event loop owns the main
// thread; the checks run on a second one.

#include "base/windows.hpp"
#include "gtk/gtk_platform.hpp"

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <thread>

namespace tovi::testing {

inline page_bundle full_window_page() {
    return page_bundle::from_files(
        {{"index.html",
          {"text/html; charset=utf-8", "<!doctype html><style>html,body{margin:0;width:100%;height:100%}</style>"
                                       "<body></body>"}}});
}

// Starts the platform with the pet window shown and runs `checks` on a second thread while the
// event loop runs on this one; the loop ends once they return, a failed assertion among them too.
inline void with_pet_window(const std::function<void(gtk_platform&)>& checks) {
    app_context context;
    context.pet_window = pet_window_properties();
    context.pet_window.visible = true;
    context.content_security_policy = content_security_policy();
    context.bundle = std::make_shared<const page_bundle>(full_window_page());
    auto started = gtk_platform::start(std::move(context));
    ASSERT_TRUE(started) << started.error();
    gtk_platform& ui = **started;

    std::thread thread([&ui, &checks] {
        checks(ui);
        ui.exit(0);
    });
    const int status = ui.run([] { return result<>(); });
    thread.join();
    EXPECT_EQ(status, 0);
}

// The pet's X window, on the UI thread only; null until it is realised.
inline GdkWindow* pet_x_window(gtk_platform& ui) {
    GtkWidget* window = detail::native_window(ui, pet_label);
    return window != nullptr ? gtk_widget_get_window(window) : nullptr;
}

} // namespace tovi::testing
