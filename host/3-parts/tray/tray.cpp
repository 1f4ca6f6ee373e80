#include "tray/tray.hpp"

#include "base/commands.hpp"
#include "base/windows.hpp"
#include "settings/preferences_store.hpp"
#include "settings/privacy.hpp"
#include "settings/settings_state.hpp"
#include "tray/menu_labels.hpp"
#include "tray/tray_icon.hpp"
#include "windows/aux_windows.hpp"
#include "windows/stand_down.hpp"

#include <array>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tovi {

namespace {

// Menu calls may wait for the UI thread, so only the handle is taken under the slot's lock.
std::shared_ptr<menu> pet_menu(SettingsState& settings) {
    auto slot = settings.pet_menu.lock();
    return slot ? **slot : nullptr;
}

void toggle_pet_window(platform& ui, stand_down* pet_stand_down) {
    if (!ui.has_window(pet_label)) {
        return;
    }
    const auto visible = ui.is_window_visible(pet_label);
    if (!visible) {
        std::cerr << toggle_pet_failure << visible.error() << '\n';
        return;
    }
    if (!*visible) {
        if (const auto shown = show_pet_for_user(ui, pet_stand_down); !shown) {
            std::cerr << toggle_pet_failure << shown.error() << '\n';
        }
        return;
    }
    // Hidden is not closed: the page keeps running, and showing does not move the window.
    if (const auto hidden = ui.hide_window(pet_label); !hidden) {
        std::cerr << toggle_pet_failure << hidden.error() << '\n';
        return;
    }
    // The user's choice outranks a stand-down: hidden, the cat stays hidden whatever comes in front.
    if (pet_stand_down != nullptr) {
        pet_stand_down->hidden_by_user();
    }
}

struct entry_label {
    std::string_view id;
    std::string MenuLabels::*text;
};

constexpr std::array<entry_label, 6> entry_labels{{
    {"toggle", &MenuLabels::toggle},
    {"privacy", &MenuLabels::privacy},
    {"settings", &MenuLabels::settings},
    {"input-guide", &MenuLabels::guide},
    {"debug", &MenuLabels::debug},
    {"quit", &MenuLabels::quit},
}};

result<json> show_pet_menu(settings_host& host, const command_call& call) {
    const auto shown = pet_menu(host.settings);
    if (!shown) {
        return fail(menu_unavailable_error);
    }
    if (!shown->popup_at_pointer(call.window)) {
        return fail(menu_popup_error);
    }
    return json(nullptr);
}

result<json> set_menu_labels(settings_host& host, const command_call& call) {
    const auto argument = require_argument(call.args, "labels", json::value_t::object);
    if (!argument) {
        return std::unexpected(argument.error());
    }
    const auto labels = read_menu_labels_value(**argument);
    if (!labels) {
        return std::unexpected(argument_error("labels", labels.error()));
    }
    // All texts are checked before anything changes, so a refused set leaves no half-relabelled menu.
    if (!menu_labels_valid(*labels)) {
        return fail(menu_labels_invalid_error);
    }
    if (const auto entries = pet_menu(host.settings)) {
        for (const auto& [id, text] : entry_labels) {
            (void)entries->set_label(id, (*labels).*text);
        }
    }
    platform& ui = host.ui;
    if (ui.has_window(settings_label)) {
        (void)ui.set_window_title(settings_label, labels->settings_title);
    }
    if (ui.has_window(guide_label)) {
        (void)ui.set_window_title(guide_label, labels->guide_title);
    }
    if (auto titles = host.settings.titles.lock()) {
        (*titles)->settings_title = labels->settings_title;
        (*titles)->guide_title = labels->guide_title;
    }
    return json(nullptr);
}

} // namespace

result<> show_pet_for_user(platform& ui, stand_down* pet_stand_down) {
    if (auto shown = ui.show_window(pet_label); !shown) {
        return shown;
    }
    // The user's choice outranks a stand-down: shown over a full-screen window, the cat stays.
    if (pet_stand_down != nullptr) {
        pet_stand_down->shown_by_user();
    }
    return {};
}

result<> build_tray(settings_host& host, stand_down* pet_stand_down) {
    SettingsState& settings = host.settings;
    const auto current = get_preferences(host);
    if (!current) {
        return std::unexpected(current.error());
    }
    const bool privacy = current->preferences.privacy_mode;

    const MenuLabels defaults;
    std::vector<menu_entry> entries{
        {"toggle", defaults.toggle, false, false},     {"privacy", defaults.privacy, true, privacy},
        {"settings", defaults.settings, false, false}, {"input-guide", defaults.guide, false, false},
        {"debug", defaults.debug, true, false},        {"quit", defaults.quit, false, false},
    };
    auto debug = std::make_shared<debug_display>();
    auto built = host.ui.create_menu(std::move(entries), [&host, debug, pet_stand_down](std::string_view id) {
        handle_menu_event(host, *debug, id, pet_stand_down);
    });
    if (!built) {
        return std::unexpected(built.error());
    }
    {
        auto slot = settings.privacy_item.lock();
        if (!slot) {
            return fail(settings_unavailable_error);
        }
        **slot = menu_item_ref{*built, "privacy"};
    }
    {
        auto slot = settings.pet_menu.lock();
        if (!slot) {
            return fail(settings_unavailable_error);
        }
        **slot = *built;
    }

    tray_properties tray;
    tray.id = tray_id;
    tray.png = tray_icon_png();
    // The tooltip tells the mode from the start, not only after the first saved change.
    tray.tooltip = privacy ? tooltip_privacy_on : tooltip_privacy_off;
    tray.entries = *built;
    tray.menu_on_left_click = true;
    return host.ui.create_tray(tray);
}

void handle_menu_event(settings_host& host, debug_display& debug, std::string_view id, stand_down* pet_stand_down) {
    platform& ui = host.ui;
    // Opening windows and saving wait for the UI thread, which is the one running this handler,
    // so those entries only start a task.
    if (id == "toggle") {
        toggle_pet_window(ui, pet_stand_down);
    } else if (id == "privacy") {
        ui.spawn([&host] { toggle_privacy_mode(host); });
    } else if (id == "settings") {
        ui.spawn([&host] { (void)open_settings_window(host.ui, host.settings); });
    } else if (id == "input-guide") {
        ui.spawn([&host] { (void)open_input_guide_window(host.ui, host.settings); });
    } else if (id == "debug") {
        const bool on = debug.toggle();
        if (const auto entries = pet_menu(host.settings)) {
            (void)entries->set_checked("debug", on);
        }
        ui.emit(pet_label, "debug:state", on);
    } else if (id == "quit") {
        ui.exit(0);
    }
}

void add_tray_commands(command_table& table, settings_host& host) {
    add_command(table, "show_pet_menu", command_thread::main,
                [&host](const command_call& call) { return show_pet_menu(host, call); });
    add_command(table, "set_menu_labels", command_thread::main,
                [&host](const command_call& call) { return set_menu_labels(host, call); });
}

} // namespace tovi
