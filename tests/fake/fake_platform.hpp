#pragma once

// A platform that records what the host asks of it. Everything runs inline
// on the calling thread unless `threaded_workers` is set, so most tests are
// deterministic; a test scripts failures by operation name.

#include "platform/platform.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tovi::testing {

struct fake_window {
    window_properties properties;
    bool visible = false;
    bool focused = false;
    double width = 0;
    double height = 0;
    std::optional<physical_position> position;
    bool centered = false;
    std::function<void(physical_position)> on_moved;
    std::function<void()> on_revealed;
    bool dragged = false;                  // since it was made or last revealed
    std::vector<window_rect> input_region; // empty: the whole window takes the pointer
    int input_region_calls = 0;
};

struct fake_event {
    std::string label;
    std::string name;
    json payload;
    bool operator==(const fake_event&) const = default;
};

class fake_menu final : public menu {
public:
    explicit fake_menu(std::vector<menu_entry> entries) : m_entries(std::move(entries)) {}
    result<> set_label(std::string_view id, std::string_view label) override;
    result<> set_checked(std::string_view id, bool checked) override;
    result<> popup_at_pointer(std::string_view window) override;

    [[nodiscard]] std::vector<menu_entry> entries() const;
    [[nodiscard]] const menu_entry* entry(std::string_view id) const;
    std::vector<std::string> popups;
    std::optional<std::string> popup_error;

private:
    mutable std::mutex m_mutex;
    std::vector<menu_entry> m_entries;
};

class fake_shortcuts final : public shortcut_service {
public:
    bool start(handler on_shortcut) override;
    result<> register_shortcut(const Shortcut& shortcut) override;
    result<> unregister_shortcut(const Shortcut& shortcut) override;

    void watch_claims(claims_handler on_change) override { m_claims = std::move(on_change); }

    // Simulates the user pressing a registered combination.
    void press(const Shortcut& shortcut, shortcut_state state = shortcut_state::pressed);
    // Simulates the desktop taking the claims back (false) or giving them back (true).
    void claims_change(bool working) {
        if (m_claims) {
            m_claims(working);
        }
    }

    bool can_start = true;
    bool started = false;
    std::vector<Shortcut> registered;
    std::vector<Shortcut> taken_by_others; // registration of these fails
    int register_calls = 0;
    int unregister_calls = 0;
    // Runs first in every registration: lets a test keep one waiting, as a desktop asking the
    // user for consent does.
    std::function<void()> before_register;

private:
    handler m_handler;
    claims_handler m_claims;
};

class fake_platform final : public platform {
public:
    fake_platform();
    ~fake_platform() override;

    result<> create_window(const window_properties& properties) override;
    bool has_window(std::string_view label) override;
    result<> show_window(std::string_view label) override;
    result<> hide_window(std::string_view label) override;
    // Shows the window as show_window does, and calls its reveal handler.
    result<> reveal_window(std::string_view label) override;
    result<bool> is_window_visible(std::string_view label) override;
    result<> focus_window(std::string_view label) override;
    result<> close_window(std::string_view label) override;
    result<> set_window_title(std::string_view label, std::string_view title) override;
    result<> set_window_size(std::string_view label, double width, double height) override;
    result<> set_window_position(std::string_view label, physical_position position) override;
    result<> center_window(std::string_view label) override;
    result<std::vector<monitor_rect>> monitors() override;
    // The window's size as set, at its position (the origin before any).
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
    [[nodiscard]] bool places_windows() override { return can_place; }
    [[nodiscard]] bool window_dragged(std::string_view label) override;
    result<> set_input_region(std::string_view label, std::span<const window_rect> rects) override;
    result<> set_starts_at_login(bool on) override;
    void exit(int status) override;
    result<std::shared_ptr<menu>> create_menu(std::vector<menu_entry> entries,
                                              std::function<void(std::string_view id)> on_click) override;
    result<> create_tray(const tray_properties& properties) override;
    result<> set_tray_tooltip(std::string_view id, std::string_view text) override;
    shortcut_service& shortcuts() override { return m_shortcuts; }

    // --- test controls -------------------------------------------------
    // The next call of the named operation ("create_window", "show_window", "monitors",
    // "center_window", "data_dir", …) fails with this text; with a label, only for that window.
    void fail(std::string operation, std::string error, std::string label = {});
    // Simulates the user dragging a window: calls its move handler.
    void move(std::string_view label, physical_position position);
    // Simulates the desktop moving a window by itself, as a tiling compositor places new ones.
    void move_by_desktop(std::string_view label, physical_position position);
    // Simulates a click on a menu entry.
    void click(std::string_view id);
    // Waits for every worker started with threaded_workers.
    void join_workers();

    [[nodiscard]] std::optional<fake_window> window(std::string_view label) const;
    [[nodiscard]] std::vector<fake_event> events() const;
    [[nodiscard]] std::vector<fake_event> events_to(std::string_view label) const;
    void clear_events();

    std::vector<monitor_rect> monitor_list{{0, 0, 1920, 1080}};
    std::filesystem::path data_folder;
    bool login_start = false; // the session's record of starting at login
    bool can_place = true;    // false plays a Wayland compositor
    std::optional<int> exit_status;
    bool threaded_workers = false;
    std::shared_ptr<fake_menu> last_menu;
    std::function<void(std::string_view)> menu_click;
    std::optional<std::string> tray_id;
    std::optional<tray_properties> tray; // as created
    std::string tray_tooltip;
    std::vector<std::string> tray_tooltips; // every tooltip set, in order
    fake_shortcuts m_shortcuts;

private:
    std::optional<std::string> take_failure(std::string_view operation, std::string_view label);
    result<> with_window(std::string_view operation, std::string_view label,
                         const std::function<void(fake_window&)>& change);

    mutable std::recursive_mutex m_mutex;
    std::map<std::string, fake_window, std::less<>> m_windows;
    std::vector<fake_event> m_events;
    std::multimap<std::string, std::pair<std::string, std::string>, std::less<>> m_failures;
    std::vector<std::thread> m_workers;
    std::thread::id m_ui_thread;
};

} // namespace tovi::testing
