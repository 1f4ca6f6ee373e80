#include "fake_platform.hpp"

#include <algorithm>

namespace tovi::testing {

result<> fake_menu::set_label(std::string_view id, std::string_view label) {
    const std::scoped_lock lock(m_mutex);
    for (auto& e : m_entries) {
        if (e.id == id) {
            e.label = label;
            return {};
        }
    }
    return std::unexpected("no such entry");
}

result<> fake_menu::set_checked(std::string_view id, bool checked) {
    const std::scoped_lock lock(m_mutex);
    for (auto& e : m_entries) {
        if (e.id == id) {
            e.checked = checked;
            return {};
        }
    }
    return std::unexpected("no such entry");
}

result<> fake_menu::popup_at_pointer(std::string_view window) {
    const std::scoped_lock lock(m_mutex);
    if (popup_error) {
        return std::unexpected(*popup_error);
    }
    popups.emplace_back(window);
    return {};
}

std::vector<menu_entry> fake_menu::entries() const {
    const std::scoped_lock lock(m_mutex);
    return m_entries;
}

const menu_entry* fake_menu::entry(std::string_view id) const {
    const std::scoped_lock lock(m_mutex);
    const auto it = std::ranges::find(m_entries, id, &menu_entry::id);
    return it == m_entries.end() ? nullptr : &*it;
}

bool fake_shortcuts::start(handler on_shortcut) {
    if (!can_start) {
        return false;
    }
    m_handler = std::move(on_shortcut);
    started = true;
    return true;
}

result<> fake_shortcuts::register_shortcut(const Shortcut& shortcut) {
    if (before_register) {
        before_register();
    }
    ++register_calls;
    if (!started) {
        return std::unexpected("shortcut service not started");
    }
    // As the X11 service does, a combination this program already holds is counted again, so
    // that a text differing only in case or spacing can be registered before the old one goes.
    if (std::ranges::find(taken_by_others, shortcut) != taken_by_others.end()) {
        return std::unexpected("shortcut already taken");
    }
    registered.push_back(shortcut);
    return {};
}

result<> fake_shortcuts::unregister_shortcut(const Shortcut& shortcut) {
    ++unregister_calls;
    const auto it = std::ranges::find(registered, shortcut);
    if (it == registered.end()) {
        return std::unexpected("shortcut not registered");
    }
    registered.erase(it);
    return {};
}

void fake_shortcuts::press(const Shortcut& shortcut, shortcut_state state) {
    if (m_handler && std::ranges::find(registered, shortcut) != registered.end()) {
        m_handler(shortcut, state);
    }
}

fake_platform::fake_platform() : m_ui_thread(std::this_thread::get_id()) {}

fake_platform::~fake_platform() {
    join_workers();
}

void fake_platform::fail(std::string operation, std::string error, std::string label) {
    const std::scoped_lock lock(m_mutex);
    m_failures.emplace(std::move(operation), std::pair{std::move(label), std::move(error)});
}

std::optional<std::string> fake_platform::take_failure(std::string_view operation, std::string_view label) {
    const std::scoped_lock lock(m_mutex);
    auto [first, last] = m_failures.equal_range(operation);
    for (auto it = first; it != last; ++it) {
        if (it->second.first.empty() || it->second.first == label) {
            std::string error = it->second.second;
            m_failures.erase(it);
            return error;
        }
    }
    return std::nullopt;
}

result<> fake_platform::with_window(std::string_view operation, std::string_view label,
                                    const std::function<void(fake_window&)>& change) {
    const std::scoped_lock lock(m_mutex);
    if (auto error = take_failure(operation, label)) {
        return std::unexpected(*error);
    }
    const auto it = m_windows.find(label);
    if (it == m_windows.end()) {
        return std::unexpected("window not found");
    }
    change(it->second);
    return {};
}

result<> fake_platform::create_window(const window_properties& properties) {
    const std::scoped_lock lock(m_mutex);
    if (auto error = take_failure("create_window", properties.label)) {
        return std::unexpected(*error);
    }
    if (m_windows.contains(properties.label)) {
        return std::unexpected("a window with this label exists");
    }
    fake_window w;
    w.properties = properties;
    w.visible = properties.visible;
    w.focused = properties.visible && properties.focus;
    w.width = properties.width;
    w.height = properties.height;
    m_windows.emplace(properties.label, std::move(w));
    return {};
}

bool fake_platform::has_window(std::string_view label) {
    const std::scoped_lock lock(m_mutex);
    return m_windows.contains(label);
}

result<> fake_platform::show_window(std::string_view label) {
    std::function<void()> handler;
    auto shown = with_window("show_window", label, [&](fake_window& w) {
        if (!w.visible) {
            w.dragged = false;
            handler = w.on_revealed;
        }
        w.visible = true;
    });
    if (shown && handler) {
        handler();
    }
    return shown;
}

result<> fake_platform::hide_window(std::string_view label) {
    return with_window("hide_window", label, [](fake_window& w) { w.visible = false; });
}

result<> fake_platform::reveal_window(std::string_view label) {
    std::function<void()> handler;
    auto revealed = with_window("reveal_window", label, [&](fake_window& w) {
        w.visible = true;
        w.dragged = false;
        handler = w.on_revealed;
    });
    if (revealed && handler) {
        handler();
    }
    return revealed;
}

result<bool> fake_platform::is_window_visible(std::string_view label) {
    bool visible = false;
    auto r = with_window("is_window_visible", label, [&](fake_window& w) { visible = w.visible; });
    if (!r) {
        return std::unexpected(r.error());
    }
    return visible;
}

result<> fake_platform::focus_window(std::string_view label) {
    return with_window("focus_window", label, [](fake_window& w) { w.focused = true; });
}

result<> fake_platform::close_window(std::string_view label) {
    const std::scoped_lock lock(m_mutex);
    if (auto error = take_failure("close_window", label)) {
        return std::unexpected(*error);
    }
    if (m_windows.erase(std::string(label)) == 0) {
        return std::unexpected("window not found");
    }
    return {};
}

result<> fake_platform::set_window_title(std::string_view label, std::string_view title) {
    return with_window("set_window_title", label, [&](fake_window& w) { w.properties.title = title; });
}

result<> fake_platform::set_window_size(std::string_view label, double width, double height) {
    return with_window("set_window_size", label, [&](fake_window& w) {
        w.width = width;
        w.height = height;
    });
}

result<> fake_platform::set_window_position(std::string_view label, physical_position position) {
    return with_window("set_window_position", label, [&](fake_window& w) {
        w.position = position;
        w.centered = false;
    });
}

result<> fake_platform::center_window(std::string_view label) {
    return with_window("center_window", label, [](fake_window& w) { w.centered = true; });
}

result<std::vector<monitor_rect>> fake_platform::monitors() {
    if (auto error = take_failure("monitors", {})) {
        return std::unexpected(*error);
    }
    const std::scoped_lock lock(m_mutex);
    return monitor_list;
}

result<monitor_rect> fake_platform::window_bounds(std::string_view label) {
    monitor_rect bounds;
    auto r = with_window("window_bounds", label, [&](fake_window& w) {
        const physical_position at = w.position.value_or(physical_position{});
        bounds = {at.x, at.y, static_cast<std::uint32_t>(w.width), static_cast<std::uint32_t>(w.height)};
    });
    if (!r) {
        return std::unexpected(r.error());
    }
    return bounds;
}

result<> fake_platform::on_window_moved(std::string_view label, std::function<void(physical_position)> handler) {
    return with_window("on_window_moved", label, [&](fake_window& w) { w.on_moved = std::move(handler); });
}

result<> fake_platform::on_window_revealed(std::string_view label, std::function<void()> handler) {
    return with_window("on_window_revealed", label, [&](fake_window& w) { w.on_revealed = std::move(handler); });
}

void fake_platform::emit(std::string_view label, std::string_view event, const json& payload) {
    const std::scoped_lock lock(m_mutex);
    if (!m_windows.contains(label)) {
        return;
    }
    m_events.push_back({std::string(label), std::string(event), payload});
}

void fake_platform::post_to_ui(std::function<void()> task) {
    task();
}

void fake_platform::run_on_ui_and_wait(std::function<void()> task) {
    const std::scoped_lock lock(m_mutex);
    task();
}

void fake_platform::spawn(std::function<void()> task) {
    if (!threaded_workers) {
        task();
        return;
    }
    const std::scoped_lock lock(m_mutex);
    m_workers.emplace_back(std::move(task));
}

bool fake_platform::on_ui_thread() const {
    return std::this_thread::get_id() == m_ui_thread;
}

result<std::filesystem::path> fake_platform::data_dir() {
    if (auto error = take_failure("data_dir", {})) {
        return std::unexpected(*error);
    }
    return data_folder;
}

result<bool> fake_platform::starts_at_login() {
    if (auto error = take_failure("starts_at_login", {})) {
        return std::unexpected(*error);
    }
    const std::scoped_lock lock(m_mutex);
    return login_start;
}

result<> fake_platform::set_starts_at_login(bool on) {
    if (auto error = take_failure("set_starts_at_login", {})) {
        return std::unexpected(*error);
    }
    const std::scoped_lock lock(m_mutex);
    login_start = on;
    return {};
}

void fake_platform::exit(int status) {
    const std::scoped_lock lock(m_mutex);
    exit_status = status;
}

result<std::shared_ptr<menu>> fake_platform::create_menu(std::vector<menu_entry> entries,
                                                         std::function<void(std::string_view id)> on_click) {
    if (auto error = take_failure("create_menu", {})) {
        return std::unexpected(*error);
    }
    const std::scoped_lock lock(m_mutex);
    last_menu = std::make_shared<fake_menu>(std::move(entries));
    menu_click = std::move(on_click);
    return std::shared_ptr<menu>(last_menu);
}

result<> fake_platform::create_tray(const tray_properties& properties) {
    if (auto error = take_failure("create_tray", {})) {
        return std::unexpected(*error);
    }
    const std::scoped_lock lock(m_mutex);
    tray_id = properties.id;
    tray_tooltip = properties.tooltip;
    tray = properties;
    return {};
}

result<> fake_platform::set_tray_tooltip(std::string_view id, std::string_view text) {
    const std::scoped_lock lock(m_mutex);
    if (!tray_id || *tray_id != id) {
        return {};
    }
    tray_tooltip = text;
    tray_tooltips.emplace_back(text);
    return {};
}

void fake_platform::move(std::string_view label, physical_position position) {
    {
        const std::scoped_lock lock(m_mutex);
        if (const auto it = m_windows.find(label); it != m_windows.end()) {
            it->second.dragged = true;
        }
    }
    move_by_desktop(label, position);
}

void fake_platform::move_by_desktop(std::string_view label, physical_position position) {
    std::function<void(physical_position)> handler;
    {
        const std::scoped_lock lock(m_mutex);
        const auto it = m_windows.find(label);
        if (it == m_windows.end()) {
            return;
        }
        it->second.position = position;
        handler = it->second.on_moved;
    }
    if (handler) {
        handler(position);
    }
}

result<> fake_platform::set_input_region(std::string_view label, std::span<const window_rect> rects) {
    bool outside = false;
    auto applied = with_window("set_input_region", label, [&](fake_window& w) {
        for (const window_rect& r : rects) {
            outside = outside || r.x + r.width > w.width || r.y + r.height > w.height;
        }
        if (!outside) {
            w.input_region.assign(rects.begin(), rects.end());
            ++w.input_region_calls;
        }
    });
    if (applied && outside) {
        return tovi::fail(input_region_outside_error);
    }
    return applied;
}

bool fake_platform::window_dragged(std::string_view label) {
    const std::scoped_lock lock(m_mutex);
    const auto it = m_windows.find(label);
    return it != m_windows.end() && it->second.dragged;
}

void fake_platform::click(std::string_view id) {
    std::function<void(std::string_view)> handler;
    {
        const std::scoped_lock lock(m_mutex);
        handler = menu_click;
    }
    if (handler) {
        handler(id);
    }
}

void fake_platform::join_workers() {
    std::vector<std::thread> workers;
    {
        const std::scoped_lock lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& t : workers) {
        t.join();
    }
}

std::optional<fake_window> fake_platform::window(std::string_view label) const {
    const std::scoped_lock lock(m_mutex);
    const auto it = m_windows.find(label);
    if (it == m_windows.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<fake_event> fake_platform::events() const {
    const std::scoped_lock lock(m_mutex);
    return m_events;
}

std::vector<fake_event> fake_platform::events_to(std::string_view label) const {
    const std::scoped_lock lock(m_mutex);
    std::vector<fake_event> out;
    std::ranges::copy_if(m_events, std::back_inserter(out), [&](const fake_event& e) { return e.label == label; });
    return out;
}

void fake_platform::clear_events() {
    const std::scoped_lock lock(m_mutex);
    m_events.clear();
}

} // namespace tovi::testing
