#pragma once

// The GTK 3 + WebKitGTK + X11 platform. No toolkit header leaks out of this
// folder: the implementation sits behind a private struct.

#include "platform/context.hpp"
#include "platform/platform.hpp"

#include <functional>
#include <memory>

// The toolkit's own names for its types, declared here so that its headers stay in this folder.
using GtkWidget = struct _GtkWidget;         // NOLINT(bugprone-reserved-identifier)
using WebKitWebView = struct _WebKitWebView; // NOLINT(bugprone-reserved-identifier)

namespace tovi {

class gtk_platform;
namespace detail {
// The toolkit window behind a label (UI thread only), for menus that pop up over it.
GtkWidget* native_window(gtk_platform& platform, std::string_view label);
// The web view behind a label (UI thread only), for tests that look into the page.
WebKitWebView* web_view(gtk_platform& platform, std::string_view label);
} // namespace detail

class gtk_platform final : public platform {
public:
    // Chooses how the web processes draw, through the environment they inherit: call first in
    // main, before any thread exists. A choice the user made in the environment stands.
    static void choose_drawing_path();
    // Opens the display and the web-view environment; fails with the toolkit's reason.
    static result<std::unique_ptr<gtk_platform>> start(app_context context);
    // One Tovi per session: the first start owns the program's id on the session bus and shows
    // its pet when a later start asks; a later start asks, and gets false. Without a session
    // bus every start is the first. Call before run().
    bool claim_instance();
    // What a later start's request to show the pet does instead of showing the pet window: called
    // on the UI thread while the loop runs.
    void on_show_asked(std::function<void()> handler);
    // Replaces the desktop's default shortcut service; only before anything registered.
    void use_shortcut_service(std::unique_ptr<shortcut_service> service);
    // The page-bridge commands; set once, before run().
    void set_commands(command_table commands);
    ~gtk_platform() override;
    gtk_platform(const gtk_platform&) = delete;
    gtk_platform& operator=(const gtk_platform&) = delete;

    // Runs the event loop: once it is ready, creates the declared pet window (hidden) and
    // runs `setup`; a failure there ends the process. `loop_ended` runs once the loop has ended,
    // before the workers are stopped: a worker waiting for something of the caller's is let go
    // there. Returns the exit status.
    int run(std::function<result<>()> setup, const std::function<void()>& loop_ended = {});

    result<> create_window(const window_properties& properties) override;
    bool has_window(std::string_view label) override;
    result<> show_window(std::string_view label) override;
    result<> hide_window(std::string_view label) override;
    result<> reveal_window(std::string_view label) override;
    result<bool> is_window_visible(std::string_view label) override;
    result<> focus_window(std::string_view label) override;
    result<> close_window(std::string_view label) override;
    result<> set_window_title(std::string_view label, std::string_view title) override;
    result<> set_window_size(std::string_view label, double width, double height) override;
    result<> set_window_position(std::string_view label, physical_position position) override;
    result<> center_window(std::string_view label) override;
    result<std::vector<monitor_rect>> monitors() override;
    result<monitor_rect> window_bounds(std::string_view label) override;
    result<> on_window_moved(std::string_view label, std::function<void(physical_position)> handler) override;
    result<> on_window_revealed(std::string_view label, std::function<void()> handler) override;
    void emit(std::string_view label, std::string_view event, const json& payload) override;
    void post_to_ui(std::function<void()> task) override;
    void run_on_ui_and_wait(std::function<void()> task) override;
    void spawn(std::function<void()> task) override;
    [[nodiscard]] bool on_ui_thread() const override;
    result<std::filesystem::path> data_dir() override;
    result<bool> starts_at_login() override;
    [[nodiscard]] bool places_windows() override;
    [[nodiscard]] bool window_dragged(std::string_view label) override;
    result<> set_input_region(std::string_view label, std::span<const window_rect> rects) override;
    result<> set_starts_at_login(bool on) override;
    void exit(int status) override;
    result<std::shared_ptr<menu>> create_menu(std::vector<menu_entry> entries,
                                              std::function<void(std::string_view id)> on_click) override;
    result<> create_tray(const tray_properties& properties) override;
    result<> set_tray_tooltip(std::string_view id, std::string_view text) override;
    shortcut_service& shortcuts() override;

    struct impl;

private:
    friend GtkWidget* detail::native_window(gtk_platform&, std::string_view);
    friend WebKitWebView* detail::web_view(gtk_platform&, std::string_view);
    explicit gtk_platform(std::unique_ptr<impl> state);
    void stop_callers();
    std::unique_ptr<impl> m_impl;
};

} // namespace tovi
