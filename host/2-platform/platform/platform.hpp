#pragma once

// The one interface the rest of the host sees. The GTK/WebKitGTK/X11
// implementation lives in 4-backends/gtk/, a recording fake in tests/fake/.
// Window operations may be called from any thread: off the UI thread they are
// carried out on it and waited for, so never call them from the hook thread.

#include "base/commands.hpp"
#include "base/result.hpp"
#include "base/shortcut.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

// A monitor in physical pixels of the virtual desktop, taskbar areas included.
struct monitor_rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const monitor_rect&) const = default;
};

// A window's outer top-left corner in physical pixels.
struct physical_position {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const physical_position&) const = default;
};

// A rectangle in logical pixels of a window's content area, which are the CSS pixels of its page.
struct window_rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const window_rect&) const = default;
};

struct window_properties {
    std::string label;
    std::string page = "index.html"; // path and query inside the page bundle
    std::string title;
    double width = 800;  // logical pixels of the content area
    double height = 600; // logical pixels of the content area
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool resizable = true;
    bool maximizable = true;
    bool focus = true;
    bool takes_keys = true; // keys typed while the window has the focus reach its page
};

enum class shortcut_state { pressed, released };

// The desktop-wide hot-key service.
class shortcut_service {
public:
    using handler = std::function<void(const Shortcut&, shortcut_state)>;
    virtual ~shortcut_service() = default;
    // Starts listening; false when the desktop offers no such service.
    virtual bool start(handler on_shortcut) = 0;
    // Claims a combination; fails when another program holds it.
    virtual result<> register_shortcut(const Shortcut& shortcut) = 0;
    // Releases a combination claimed before.
    virtual result<> unregister_shortcut(const Shortcut& shortcut) = 0;
    // Stops listening and lets go of every combination: no handler runs once this returns.
    virtual void stop() {}

    // Told, on a thread of the service's own and never from within a call above, when the
    // desktop takes the claimed combinations back by itself (true: they work again). A service
    // whose claims only its own calls can end never calls it.
    using claims_handler = std::function<void(bool working)>;
    // NOLINTNEXTLINE(performance-unnecessary-value-param): a sink, which the services that watch keep
    virtual void watch_claims(claims_handler /*on_change*/) {}
};

struct menu_entry {
    std::string id;
    std::string label;
    bool checkable = false;
    bool checked = false;
};

// A native menu shared by the tray icon and the pop-up over the pet.
class menu {
public:
    virtual ~menu() = default;
    // Relabels one entry.
    virtual result<> set_label(std::string_view id, std::string_view label) = 0;
    // Sets a check entry's mark.
    virtual result<> set_checked(std::string_view id, bool checked) = 0;
    // Opens the menu at the pointer over the window with this label.
    virtual result<> popup_at_pointer(std::string_view window) = 0;
};

struct tray_properties {
    std::string id;
    std::span<const std::uint8_t> png;
    std::string tooltip;
    std::shared_ptr<menu> entries;
    bool menu_on_left_click = true;
};

inline constexpr std::string_view input_region_unsupported = "this desktop cannot let clicks through a window";
inline constexpr std::string_view input_region_outside_error = "the region reaches outside the window";

inline constexpr std::string_view login_start_unsupported = "starting at login is not supported on this desktop";

class platform {
public:
    virtual ~platform() = default;

    // Creates a window; fails when the label exists.
    virtual result<> create_window(const window_properties& properties) = 0;
    // Whether a window with this label exists.
    virtual bool has_window(std::string_view label) = 0;
    virtual result<> show_window(std::string_view label) = 0;
    virtual result<> hide_window(std::string_view label) = 0;
    // Shows the window where it was without taking the focus from the window in front.
    virtual result<> reveal_window(std::string_view label) { return show_window(label); }
    virtual result<bool> is_window_visible(std::string_view label) = 0;
    // Gives the keyboard focus, which brings the window to the front.
    virtual result<> focus_window(std::string_view label) = 0;
    // Asks the window to close; it is destroyed.
    virtual result<> close_window(std::string_view label) = 0;
    virtual result<> set_window_title(std::string_view label, std::string_view title) = 0;
    // Content size in logical pixels.
    virtual result<> set_window_size(std::string_view label, double width, double height) = 0;
    // Outer position in physical pixels.
    virtual result<> set_window_position(std::string_view label, physical_position position) = 0;
    // Centres the window on the monitor it is on; one not shown yet, on the primary monitor.
    virtual result<> center_window(std::string_view label) = 0;
    // Connected monitors in physical pixels, in the order the system reports them.
    virtual result<std::vector<monitor_rect>> monitors() = 0;
    // The outer rectangle in physical pixels, where the window is or, while hidden, will be shown.
    virtual result<monitor_rect> window_bounds(std::string_view label) {
        (void)label;
        return fail("window bounds are not known on this desktop");
    }
    // Calls the handler on the UI thread with the outer position after every move.
    virtual result<> on_window_moved(std::string_view label, std::function<void(physical_position)> handler) = 0;
    // Calls the handler on the UI thread each time the window, hidden, is shown again (by
    // show_window or reveal_window), before any move that showing brings is reported. By default
    // none is kept, the reveal being a show.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): by value for the overrides, which keep it
    virtual result<> on_window_revealed(std::string_view /*label*/, std::function<void()> /*handler*/) { return {}; }
    // False where the compositor alone places windows and tells no one where (Wayland):
    // positions are then neither set nor reported.
    [[nodiscard]] virtual bool places_windows() { return true; }
    // Whether the user has begun dragging the window since it was made or last shown again, on the
    // UI thread: a move the desktop makes by itself is no drag.
    [[nodiscard]] virtual bool window_dragged(std::string_view /*label*/) { return false; }
    // Where the window takes the pointer (the union of the rectangles); clicks, the wheel and
    // hovering anywhere else go to whatever lies beneath. Empty: the whole window. Fails when a
    // rectangle reaches outside the window. A drag keeps the whole window until its release.
    virtual result<> set_input_region(std::string_view label, std::span<const window_rect> rects) {
        (void)label;
        (void)rects;
        return fail(input_region_unsupported);
    }

    // Sends an event to the window's subscribed handlers; dropped when absent. Never blocks.
    virtual void emit(std::string_view label, std::string_view event, const json& payload) = 0;

    // Runs the closure on the UI thread later. Never blocks.
    virtual void post_to_ui(std::function<void()> task) = 0;
    // Runs the closure on the UI thread and waits for it (inline when already there).
    virtual void run_on_ui_and_wait(std::function<void()> task) = 0;
    // Runs the closure on the worker pool.
    virtual void spawn(std::function<void()> task) = 0;
    [[nodiscard]] virtual bool on_ui_thread() const = 0;

    // The per-user local application-data folder of this program (not created).
    virtual result<std::filesystem::path> data_dir() = 0;
    // Whether the desktop session starts this program at login, as the session's own record says.
    virtual result<bool> starts_at_login() { return fail(login_start_unsupported); }
    // Writes or removes that record; on failure it stays as it was.
    virtual result<> set_starts_at_login(bool on) {
        (void)on;
        return fail(login_start_unsupported);
    }
    // Ends the event loop; the process exits with this status. Once the loop has ended, window,
    // menu and tray operations fail, closures posted to the UI thread are dropped unrun, and
    // spawned tasks are dropped.
    virtual void exit(int status) = 0;

    // Builds a native menu; clicks arrive on the UI thread with the entry id.
    virtual result<std::shared_ptr<menu>> create_menu(std::vector<menu_entry> entries,
                                                      std::function<void(std::string_view id)> on_click) = 0;
    // Creates the notification-area icon.
    virtual result<> create_tray(const tray_properties& properties) = 0;
    // Sets the tooltip of the tray icon with this id; nothing happens while it does not exist.
    virtual result<> set_tray_tooltip(std::string_view id, std::string_view text) = 0;

    virtual shortcut_service& shortcuts() = 0;
};

} // namespace tovi
