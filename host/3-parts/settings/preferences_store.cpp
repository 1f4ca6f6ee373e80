#include "settings/preferences_store.hpp"

#include "base/atomic_file.hpp"
#include "base/commands.hpp"
#include "base/shortcut.hpp"
#include "base/windows.hpp"
#include "settings/settings_state.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace tovi {

namespace {

// More names than the record has fields is no list of changes.
constexpr std::size_t preference_field_limit = 64;

void resize_pet(platform& ui, float scale) {
    if (!ui.has_window(pet_label)) {
        return;
    }
    const auto factor = static_cast<double>(scale);
    (void)ui.set_window_size(pet_label, pet_width * factor, pet_height * factor);
}

// Only registration goes through the service; a text it cannot parse is simply not registered.
bool register_text(platform& ui, std::string_view text) {
    const auto shortcut = parse_shortcut(text);
    return shortcut && ui.shortcuts().register_shortcut(*shortcut).has_value();
}

void unregister_text(platform& ui, std::string_view text) {
    if (const auto shortcut = parse_shortcut(text)) {
        (void)ui.shortcuts().unregister_shortcut(*shortcut);
    }
}

result<json> to_command_result(const result<PreferencesResponse>& response) {
    if (!response) {
        return std::unexpected(response.error());
    }
    return response_to_json(*response);
}

bool shortcut_available(const SettingsState& settings) {
    return settings.shortcut_service_ready.load() && settings.shortcut_registered.load();
}

// Tells the settings window whether the shortcut works and whether it is still being claimed.
void announce_shortcut_status(settings_host& host) {
    const auto& settings = host.settings;
    host.ui.emit(settings_label, "shortcut:status",
                 json{{"shortcutAvailable", shortcut_available(settings)},
                      {"shortcutPending", settings.shortcut_pending.load()}});
}

// Tells the pages, the tray entry and the tooltip what `record` now is.
void announce(settings_host& host, const Preferences& record) {
    auto& ui = host.ui;
    const json payload = preferences_to_json(record);
    ui.emit(pet_label, "preferences:changed", payload);
    ui.emit(settings_label, "preferences:changed", payload);

    // The menu call may wait for the UI thread, so only the reference is taken under the lock.
    std::optional<menu_item_ref> item;
    if (auto locked = host.settings.privacy_item.lock()) {
        item = **locked;
    }
    if (item && item->owner) {
        (void)item->owner->set_checked(item->id, record.privacy_mode);
    }
    (void)ui.set_tray_tooltip(tray_id, record.privacy_mode ? tooltip_privacy_on : tooltip_privacy_off);
    if (host.preferences_announced) {
        host.preferences_announced(record);
    }
}

} // namespace

json response_to_json(const PreferencesResponse& response) {
    json out = json::object();
    out["preferences"] = preferences_to_json(response.preferences);
    out["shortcutAvailable"] = response.shortcut_available;
    out["shortcutPending"] = response.shortcut_pending;
    out["passwordDetection"] = response.password_detection;
    return out;
}

result<> load_preferences(settings_host& host) {
    auto folder = host.ui.data_dir();
    if (!folder) {
        return std::unexpected("无法确定数据文件夹：" + folder.error());
    }
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) {
        return std::unexpected("无法创建数据文件夹：" + error.message());
    }
    const auto path = *folder / preferences_file_name;

    // A missing or unreadable file and one that breaks the reading rules both mean defaults; the
    // bad file stays as it is until the next save replaces it.
    Preferences loaded;
    if (const auto bytes = read_whole_file(path)) {
        if (auto read = read_preferences(*bytes)) {
            loaded = std::move(*read);
        }
    }

    {
        auto stored = host.settings.preferences_path.lock();
        if (!stored) {
            return fail(settings_unavailable_error);
        }
        **stored = path;
    }
    {
        const std::scoped_lock intent(host.settings.intent_mutex);
        host.settings.privacy_wanted = loaded.privacy_mode;
    }
    if (!host.preferences.replace_preferences(loaded)) {
        return fail(settings_unavailable_error);
    }
    host.settings.shortcut_pending.store(host.settings.shortcut_service_ready.load());
    resize_pet(host.ui, loaded.scale);
    return {};
}

void register_privacy_shortcut(settings_host& host) {
    auto& settings = host.settings;
    if (settings.shortcut_service_ready.load()) {
        const std::scoped_lock order(settings.registration_order);
        // A save that changed the shortcut meanwhile has claimed its own.
        if (!settings.shortcut_claimed) {
            const auto current = host.preferences.current_preferences();
            settings.shortcut_held = current && register_text(host.ui, current->privacy_shortcut);
            settings.shortcut_registered.store(settings.shortcut_held);
            settings.shortcut_claimed = true;
        }
    }
    settings.shortcut_pending.store(false);
    announce_shortcut_status(host);
}

void privacy_shortcut_claims_changed(settings_host& host, bool working) {
    auto& settings = host.settings;
    {
        const std::scoped_lock order(settings.registration_order);
        if (!settings.shortcut_held) {
            return; // a combination that was never claimed is not given back either
        }
        settings.shortcut_registered.store(working);
    }
    announce_shortcut_status(host);
}

result<PreferencesResponse> get_preferences(settings_host& host) {
    auto current = host.preferences.current_preferences();
    if (!current) {
        return fail(settings_unavailable_error);
    }
    return PreferencesResponse{std::move(*current), shortcut_available(host.settings),
                               host.settings.shortcut_pending.load(), host.preferences.password_detection()};
}

result<PreferencesResponse> save_preferences_with(settings_host& host, const next_record& make_next) {
    auto& ui = host.ui;
    auto& settings = host.settings;

    // The save lock is taken before the old record is read, not just around the write: two saves
    // that both change the shortcut would otherwise each unregister the same old combination and
    // leave the first one's new combination grabbed for good.
    auto save_lock = settings.preferences_path.lock();
    if (!save_lock) {
        return fail(settings_unavailable_error);
    }
    const auto old = host.preferences.current_preferences();
    if (!old) {
        return fail(settings_unavailable_error);
    }
    auto made = make_next(*old);
    if (!made) {
        return std::unexpected(made.error());
    }
    Preferences next = normalize_preferences(std::move(*made));
    // Privacy is what the user last asked for, whichever copy of the record this save was built
    // from: a page's older copy must not turn off what the shortcut just turned on.
    std::uint64_t intent_seen = 0;
    {
        const std::scoped_lock intent(settings.intent_mutex);
        next.privacy_mode = settings.privacy_wanted;
        intent_seen = settings.intent_count;
    }
    // A save refused before anything is written changes nothing, privacy included: the ask that
    // came with it is taken back unless another came meanwhile.
    const auto refused = [&](std::string_view error) -> result<PreferencesResponse> {
        const std::scoped_lock intent(settings.intent_mutex);
        if (settings.intent_count == intent_seen && settings.privacy_wanted != old->privacy_mode) {
            settings.privacy_wanted = old->privacy_mode;
            host.preferences.latch_privacy(false);
        }
        return fail(error);
    };
    // Parsed once here; the claims below use what this found.
    const auto next_shortcut = parse_privacy_shortcut(next.privacy_shortcut);
    if (!next_shortcut) {
        return refused(shortcut_format_error);
    }
    // The new combination is claimed before anything is written, so a taken one leaves the old
    // shortcut active and nothing changed.
    const bool reregister = old->privacy_shortcut != next.privacy_shortcut && settings.shortcut_service_ready.load();
    // A claim of the loaded shortcut still waiting for the desktop goes first.
    std::unique_lock<std::mutex> registration;
    if (reregister) {
        registration = std::unique_lock(settings.registration_order);
    }
    if (reregister && !ui.shortcuts().register_shortcut(*next_shortcut)) {
        return refused(shortcut_taken_error);
    }

    // Privacy is wanted at once: a write can be slow or fail (a full disk, a read-only folder), and
    // until privacy is in force every key pressed still reaches the pet. Only the mode goes ahead of
    // the write; the rest of the record waits for it. Turning privacy off waits for the write too.
    // (The pet's held keys were cleared when privacy was asked for.)
    const bool privacy_first = next.privacy_mode && !old->privacy_mode;
    Preferences in_force = *old;
    if (privacy_first) {
        in_force.privacy_mode = true;
        if (!host.preferences.replace_preferences(in_force)) {
            if (reregister) {
                (void)ui.shortcuts().unregister_shortcut(*next_shortcut);
            }
            return fail(settings_unavailable_error);
        }
    }

    // A write that does not happen takes back the new shortcut, but not privacy: once on, it stays
    // on for this run even though the file still says otherwise. A wish for privacy off that could
    // not be written gives way to what the record still says, unless asked again meanwhile.
    const auto not_written = [&]() -> result<PreferencesResponse> {
        if (reregister) {
            (void)ui.shortcuts().unregister_shortcut(*next_shortcut);
        }
        if (!next.privacy_mode) {
            const std::scoped_lock intent(settings.intent_mutex);
            if (settings.intent_count == intent_seen) {
                settings.privacy_wanted = old->privacy_mode;
            }
        }
        if (privacy_first) {
            announce(host, in_force);
        }
        return fail(save_failed_error);
    };
    const std::filesystem::path& path = **save_lock;
    // Before start-up has stored the path there is nowhere to write; never fall back to the
    // working folder.
    if (path.empty()) {
        return not_written();
    }
    const auto written =
        replace_file_atomically(path, path.parent_path() / preferences_temporary_name, write_preferences_pretty(next));
    if (!written) {
        return not_written();
    }
    if (reregister) {
        if (settings.shortcut_claimed) {
            unregister_text(ui, old->privacy_shortcut);
        }
        settings.shortcut_claimed = true;
        settings.shortcut_held = true;
        settings.shortcut_registered.store(true);
        settings.shortcut_pending.store(false);
        registration.unlock();
    }

    if (!host.preferences.replace_preferences(next)) {
        return fail(settings_unavailable_error);
    }
    // The record now says what was asked; a later ask keeps its latch until its own save.
    {
        const std::scoped_lock intent(settings.intent_mutex);
        if (settings.intent_count == intent_seen) {
            host.preferences.latch_privacy(false);
        }
    }

    if (!privacy_first) {
        ui.emit(pet_label, "props:clear", nullptr);
    }
    announce(host, next);
    resize_pet(ui, next.scale);

    return get_preferences(host);
}

result<PreferencesResponse> save_preferences(settings_host& host, Preferences preferences) {
    // A whole record speaks for privacy too: a change there is the user's ask.
    bool wanted = false;
    {
        const std::scoped_lock intent(host.settings.intent_mutex);
        wanted = host.settings.privacy_wanted;
    }
    if (preferences.privacy_mode != wanted) {
        ask_privacy(host, preferences.privacy_mode);
    }
    return save_preferences_with(host,
                                 [&preferences](const Preferences&) -> result<Preferences> { return preferences; });
}

void ask_privacy(settings_host& host, bool on) {
    const std::scoped_lock intent(host.settings.intent_mutex);
    host.settings.privacy_wanted = on;
    ++host.settings.intent_count;
    // On at once, before any save lock or disk: a save ahead of this one may take long.
    if (on) {
        host.preferences.latch_privacy(true);
        host.ui.emit(pet_label, "props:clear", nullptr);
    }
}

bool flip_privacy(settings_host& host) {
    const std::scoped_lock intent(host.settings.intent_mutex);
    const bool on = !host.settings.privacy_wanted;
    host.settings.privacy_wanted = on;
    ++host.settings.intent_count;
    if (on) {
        host.preferences.latch_privacy(true);
        host.ui.emit(pet_label, "props:clear", nullptr);
    }
    return on;
}

void add_preferences_commands(command_table& table, settings_host& host) {
    add_command(table, "get_preferences", command_thread::main,
                [&host](const command_call&) -> result<json> { return to_command_result(get_preferences(host)); });
    add_command(table, "set_preferences", command_thread::worker, [&host](const command_call& call) -> result<json> {
        const auto argument = require_argument(call.args, "preferences", json::value_t::object);
        if (!argument) {
            return std::unexpected(argument.error());
        }
        auto record = read_preferences_value(**argument);
        if (!record) {
            return std::unexpected(argument_error("preferences", record.error()));
        }
        // The fields the page changed: only those are taken from its copy, which may be older
        // than the host's. Without the list the whole record is the page's, as before.
        std::optional<std::vector<std::string>> changed;
        if (const auto it = call.args.find("changed"); it != call.args.end()) {
            if (!it->is_array() || it->size() > preference_field_limit ||
                !std::ranges::all_of(*it, [](const json& field) { return field.is_string(); })) {
                return std::unexpected(argument_error("changed", "a list of field names"));
            }
            changed = it->get<std::vector<std::string>>();
        }
        if (!changed) {
            return to_command_result(save_preferences(host, std::move(*record)));
        }
        if (std::ranges::find(*changed, "privacyMode") != changed->end()) {
            ask_privacy(host, record->privacy_mode);
        }
        const json incoming = preferences_to_json(*record);
        return to_command_result(
            save_preferences_with(host, [&incoming, &changed](const Preferences& old) -> result<Preferences> {
                json merged = preferences_to_json(old);
                for (const auto& field : *changed) {
                    if (const auto value = incoming.find(field); value != incoming.end()) {
                        merged[field] = *value;
                    }
                }
                auto next = read_preferences_value(merged);
                if (!next) {
                    return std::unexpected(argument_error("preferences", next.error()));
                }
                return std::move(*next);
            }));
    });
}

} // namespace tovi
