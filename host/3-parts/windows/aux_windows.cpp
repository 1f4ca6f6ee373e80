#include "windows/aux_windows.hpp"

#include "base/commands.hpp"
#include "base/windows.hpp"
#include "settings/settings_state.hpp"

#include <string>

namespace tovi {

namespace {

struct aux_window {
    std::string_view label;
    std::string_view page;
    double width;
    double height;
    std::string window_titles::*title;
    std::string_view show_error;
    std::string_view focus_error;
    std::string_view create_error;
    std::string_view close_error;
};

constexpr aux_window settings_window{settings_label,
                                     "index.html?view=settings",
                                     settings_width,
                                     settings_height,
                                     &window_titles::settings_title,
                                     open_settings_error,
                                     open_settings_error,
                                     open_settings_error,
                                     close_settings_error};

constexpr aux_window guide_window{guide_label,
                                  "index.html?view=permissions",
                                  guide_width,
                                  guide_height,
                                  &window_titles::guide_title,
                                  show_guide_error,
                                  focus_guide_error,
                                  create_guide_error,
                                  close_guide_error};

result<> open(platform& ui, SettingsState& settings, const aux_window& window) {
    // Also the answer when the event loop has ended before the step below could run.
    result<> outcome = fail(window.create_error);
    // Looking for the window and creating it are one step on the UI thread: two openers racing
    // each other then find one window between them and both succeed, instead of the later one
    // failing on the taken label while the window it asked for is open. The title is read in the
    // same step, so a relabelling in between cannot leave a new window with an old title.
    ui.run_on_ui_and_wait([&] {
        if (ui.has_window(window.label)) {
            if (!ui.show_window(window.label)) {
                outcome = fail(window.show_error);
            } else if (!ui.focus_window(window.label)) {
                outcome = fail(window.focus_error);
            } else {
                outcome = {};
            }
            return;
        }
        std::string title;
        if (auto titles = settings.titles.lock()) {
            title = (**titles).*window.title;
        }
        window_properties properties;
        properties.label = window.label;
        properties.page = window.page;
        properties.title = std::move(title);
        properties.width = window.width;
        properties.height = window.height;
        properties.visible = true;
        properties.focus = true;
        properties.decorations = true;
        properties.resizable = true;
        properties.transparent = false;
        properties.always_on_top = false;
        properties.skip_taskbar = false;
        outcome = ui.create_window(properties) ? result<>{} : fail(window.create_error);
    });
    return outcome;
}

result<json> dismiss(platform& ui, const aux_window& window) {
    if (!ui.has_window(window.label)) {
        return json(nullptr);
    }
    if (!ui.close_window(window.label)) {
        return fail(window.close_error);
    }
    return json(nullptr);
}

result<json> as_command_result(const result<>& outcome) {
    if (!outcome) {
        return std::unexpected(outcome.error());
    }
    return json(nullptr);
}

} // namespace

result<> open_settings_window(platform& ui, SettingsState& settings) {
    return open(ui, settings, settings_window);
}

result<> open_input_guide_window(platform& ui, SettingsState& settings) {
    return open(ui, settings, guide_window);
}

void add_aux_window_commands(command_table& table, platform& ui, SettingsState& settings) {
    add_command(table, "show_settings", command_thread::worker, [&ui, &settings](const command_call&) -> result<json> {
        return as_command_result(open_settings_window(ui, settings));
    });
    add_command(table, "dismiss_settings", command_thread::main,
                [&ui](const command_call&) -> result<json> { return dismiss(ui, settings_window); });
    add_command(table, "show_input_guide", command_thread::worker,
                [&ui, &settings](const command_call&) -> result<json> {
                    return as_command_result(open_input_guide_window(ui, settings));
                });
    add_command(table, "dismiss_input_guide", command_thread::main,
                [&ui](const command_call&) -> result<json> { return dismiss(ui, guide_window); });
}

} // namespace tovi
