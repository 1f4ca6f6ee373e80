// The tray icon on a session bus with no status-notifier watcher, as on a desktop without a
// panel that shows indicators: the indicator falls back to a plain status icon, whose search for
// the icon folder must find it on the icon theme's path (a miss reads past the end of the list).

#include "base/windows.hpp"
#include "gtk/gtk_platform.hpp"
#include "tray/tray_icon.hpp"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tovi {
namespace {

// The entries of the default icon theme's search path that are tray icon folders of ours.
std::vector<std::string> tray_folders_on_icon_path(gtk_platform& ui) {
    std::vector<std::string> found;
    ui.run_on_ui_and_wait([&] {
        gchar** paths = nullptr;
        gint count = 0;
        gtk_icon_theme_get_search_path(gtk_icon_theme_get_default(), &paths, &count);
        for (gint i = 0; i < count; ++i) {
            if (std::string_view(paths[i]).find("/tovi-tray-") != std::string_view::npos) found.emplace_back(paths[i]);
        }
        g_strfreev(paths);
    });
    return found;
}

// The fallback's status icon docks through a tray-icon window of the toolkit's own.
bool fell_back_to_a_status_icon(gtk_platform& ui) {
    bool found = false;
    ui.run_on_ui_and_wait([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
            found = found || std::string_view(G_OBJECT_TYPE_NAME(w->data)) == "GtkTrayIcon";
        }
        g_list_free(windows);
    });
    return found;
}

TEST(tray_gtk, with_no_watcher_the_fallback_finds_the_icon_folder_already_on_the_icon_path) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    app_context context;
    context.pet_window = pet_window_properties();
    context.content_security_policy = content_security_policy();
    context.bundle = std::make_shared<const page_bundle>(
        page_bundle::from_files({{"index.html", {"text/html; charset=utf-8", "<!doctype html><body></body>"}}}));
    auto started = gtk_platform::start(std::move(context));
    ASSERT_TRUE(started) << started.error();
    gtk_platform& ui = **started;

    std::thread checks([&ui] {
        auto entries = ui.create_menu({{.id = "quit", .label = "Quit"}}, [](std::string_view) {});
        ASSERT_TRUE(entries) << entries.error();
        ASSERT_TRUE(ui.create_tray(
            {.id = "com.corvel.tovi.test", .png = tray_icon_png(), .tooltip = "Tovi", .entries = *entries}));
        EXPECT_EQ(tray_folders_on_icon_path(ui).size(), 1U) << "on the path before the indicator looks for it";
        bool fell_back = false;
        for (int i = 0; i < 100 && !(fell_back = fell_back_to_a_status_icon(ui)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(fell_back) << "the indicator falls back when nobody watches";
        // Had the search missed ours (another spelling of the folder), it would add its own.
        EXPECT_EQ(tray_folders_on_icon_path(ui).size(), 1U) << "found by the fallback, not added again";
        ui.exit(0);
    });
    const int status = ui.run([] { return result<>(); });
    checks.join();
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace tovi
