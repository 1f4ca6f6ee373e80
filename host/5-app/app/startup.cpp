// Start-up: shared state, the application context, the command table, the
// platform, and the setup sequence once the event loop is ready.

#include "app/startup.hpp"

#include "base/commands.hpp"
#include "base/windows.hpp"
#include "gtk/gtk_platform.hpp"
#include "input/input_commands.hpp"
#include "input/input_controller.hpp"
#include "linux/front_window.hpp"
#include "linux/input_reader.hpp"
#include "linux/input_source.hpp"
#include "linux/session.hpp"
#include "linux/shortcut_service_keys.hpp"
#include "linux/shortcut_service_portal.hpp"
#include "platform/context.hpp"
#include "settings/login_start.hpp"
#include "settings/preferences_store.hpp"
#include "settings/privacy.hpp"
#include "settings/settings_state.hpp"
#include "tray/tray.hpp"
#include "windows/aux_windows.hpp"
#include "windows/hit_region.hpp"
#include "windows/placement.hpp"
#include "windows/stand_down.hpp"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace tovi {
extern const std::uint8_t page_bundle_data[];
extern const std::size_t page_bundle_size;
} // namespace tovi

namespace {

#ifdef TOVI_DEV_SERVER_URL
constexpr const char* dev_server_url = TOVI_DEV_SERVER_URL;
#else
constexpr const char* dev_server_url = "";
#endif

// Unpacking the pages is the heavy part of the context; it gets a thread with
// a generous stack so a deep decompressor never meets the main thread's limit.
tovi::result<tovi::app_context> build_context_on_thread() {
    struct job {
        tovi::result<tovi::app_context> outcome = std::unexpected("not built");
    } work;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t{8} << 20U);
    pthread_t thread{};
    const int started = pthread_create(
        &thread, &attributes,
        +[](void* data) -> void* {
            static_cast<job*>(data)->outcome =
                tovi::build_app_context(std::span(tovi::page_bundle_data, tovi::page_bundle_size), dev_server_url);
            return nullptr;
        },
        &work);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        return std::unexpected("the context thread could not be started");
    }
    pthread_join(thread, nullptr);
    return std::move(work.outcome);
}

// X11 grabs work only while an X window has the focus on a Wayland session. The desktop's
// portal binds a shortcut for us where it offers that; elsewhere the combination is noticed in
// the input devices' key stream, and still reaches the focused application. Where the devices
// are closed to us, that stream is the input reader's: the one the controller's capture starts,
// so that one password serves both.
std::unique_ptr<tovi::shortcut_service>
make_wayland_shortcut_service(std::function<std::string()> description,
                              std::shared_ptr<tovi::input_reader_choice> reader) {
    if (tovi::detail::portal_offers_global_shortcuts()) {
        tovi::detail::portal_shortcut_options options;
        options.description = std::move(description);
        return tovi::detail::make_portal_shortcut_service(std::move(options));
    }
    return tovi::make_key_stream_shortcut_service(
        [source = tovi::make_system_input_source(), reader = std::move(reader)](hookwise::HookCallback callback)
            -> std::expected<std::unique_ptr<tovi::capture_listener>, tovi::capture_failure> {
            auto direct = source->start_hooks(callback);
            if (direct || !direct.error().permission_required || !tovi::input_reader_unavailable_reason().empty()) {
                return direct;
            }
            return reader->listen(std::move(callback));
        });
}

} // namespace

namespace tovi {

int run_tovi(const std::function<void(gtk_platform&)>& before_loop) {
    auto context = build_context_on_thread();
    if (!context) {
        std::cerr << "Tovi应用上下文构建失败：" << context.error() << '\n';
        return 1;
    }
    auto started = gtk_platform::start(std::move(*context));
    if (!started) {
        std::cerr << "Tovi启动失败: " << started.error() << '\n';
        return 1;
    }
    gtk_platform& ui = **started;
    if (!ui.claim_instance()) {
        return 0; // the Tovi already running shows its pet instead
    }
    // Declared after the platform, so that it goes first, as the controller below.
    auto reader = std::make_shared<input_reader_choice>();
    // Filled in once the record exists, which is before anything is registered.
    auto preferred_language = std::make_shared<std::function<std::string()>>();
    if (current_session() == desktop_session::wayland) {
        // Read before any thread of ours runs: the environment is never read once they do.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        auto languages = system_languages([](const char* name) { return std::getenv(name); });
        ui.use_shortcut_service(make_wayland_shortcut_service(
            [preferred_language, languages = std::move(languages)] {
                const std::string preference = *preferred_language ? (*preferred_language)() : std::string("auto");
                return std::string(privacy_shortcut_description(preference, languages));
            },
            reader));
    }
    // Declared after the platform, so they go first: by then the platform has stopped every
    // thread of its own that could call them, and they stop theirs before it goes.
    InputController input(Preferences{}, make_system_input_source(reader));
    reader->preferred = [&input] {
        const auto current = input.current_preferences();
        return current && current->input_reader;
    };
    // The reader started at launch for the saved preference: capture starts once the desktop
    // consents, and the guide the pet opened meanwhile goes, as when its own button succeeds.
    reader->on_ready = [&ui, &input] {
        ui.post_to_ui([&ui, &input] {
            const auto status = input.start_input(ui);
            if (status && *status == InputStatus::Listening && ui.has_window(guide_label)) {
                (void)ui.close_window(guide_label);
            }
        });
    };
    *preferred_language = [&input] {
        const auto current = input.current_preferences();
        return current ? current->language : std::string("auto");
    };
    SettingsState settings;
    settings_host host{ui, settings, input, [&ui, &settings] { (void)open_settings_window(ui, settings); }};
    // Both live on the UI thread: the watch's thread and the saves only post to it.
    stand_down pet_stand_down(ui, Preferences{}.hide_for_full_screen);
    host.preferences_announced = [&ui, &pet_stand_down](const Preferences& record) {
        ui.post_to_ui([&pet_stand_down, on = record.hide_for_full_screen] { pet_stand_down.set_enabled(on); });
    };
    // Starting Tovi again asks for the cat, as showing it from the menu does.
    ui.on_show_asked([&ui, &pet_stand_down] { (void)show_pet_for_user(ui, &pet_stand_down); });
    // Without an X server (Wayland alone) no window but our own can be looked at.
    const auto front_windows = detail::make_front_window_watch();

    command_table commands;
    add_preferences_commands(commands, host);
    add_aux_window_commands(commands, ui, settings);
    add_hit_region_command(commands, ui);
    add_tray_commands(commands, host);
    add_input_commands(commands, ui, input);
    add_input_reader_commands(commands, ui, input, reader);
    add_login_start_commands(commands, ui);
    ui.set_commands(std::move(commands));
    if (before_loop) {
        before_loop(ui);
    }
    const int status = ui.run(
        [&host, &pet_stand_down, &front_windows]() -> result<> {
            start_privacy_shortcut(host);
            if (auto loaded = load_preferences(host); !loaded) {
                return loaded;
            }
            if (const auto loaded = host.preferences.current_preferences()) {
                pet_stand_down.set_enabled(loaded->hide_for_full_screen);
            }
            if (auto placed = restore_pet_placement(host.ui); !placed) {
                return placed;
            }
            if (auto tray = build_tray(host, &pet_stand_down); !tray) {
                return tray;
            }
            if (host.ui.places_windows()) {
                (void)front_windows->start([&ui = host.ui, &pet_stand_down](const std::optional<front_window>& front) {
                    ui.post_to_ui([&pet_stand_down, front] { pet_stand_down.front_changed(front); });
                });
            }
            // The pet and the tray are up; the desktop may take its time over the shortcut.
            host.ui.spawn([&host] { register_privacy_shortcut(host); });
            return {};
        },
        [&reader] { reader->shut_down(); });
    front_windows->stop();
    // A drag just before quitting may have left its save queued on a worker, and the workers have stopped.
    flush_pet_position();
    return status;
}

} // namespace tovi
