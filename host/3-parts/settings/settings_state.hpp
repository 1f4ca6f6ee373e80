#pragma once

#include "base/guarded.hpp"
#include "base/windows.hpp"
#include "platform/platform.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tovi {

struct window_titles {
    std::string settings_title{default_settings_title};
    std::string guide_title{default_guide_title};
};

// The tray menu's privacy check entry: the menu that holds it and the entry's id.
struct menu_item_ref {
    std::shared_ptr<menu> owner;
    std::string id;
};

// Host-wide settings shared by every thread; each member has its own lock.
class SettingsState {
public:
    guarded<std::shared_ptr<menu>> pet_menu;
    guarded<std::optional<menu_item_ref>> privacy_item;
    // Also the save lock: a save holds it from before writing the file until its result is built.
    guarded<std::filesystem::path> preferences_path;
    guarded<window_titles> titles;
    std::atomic<bool> shortcut_service_ready{false};
    std::atomic<bool> shortcut_registered{false};
    // The loaded record's shortcut is being claimed, on a worker: a desktop may take a minute to
    // answer (a portal waiting for the user's consent), and start-up never waits for it.
    std::atomic<bool> shortcut_pending{false};
    // Held while a combination is claimed; taken after the save lock, never before it.
    std::mutex registration_order;
    bool shortcut_claimed = false; // the loaded record's combination was registered (or replaced)
    bool shortcut_held = false;    // that registration succeeded; `shortcut_registered` while it works

    // Held by a privacy toggle's save, so that toggles' saves go out one at a time. Taken before
    // the save lock, never after it.
    std::mutex toggle_order;

    // What the user last asked privacy mode to be, by the shortcut, the tray or the settings page,
    // and a count of those asks. Every save writes this intent, whatever copy of the record it was
    // built from, so a save can never undo a toggle it raced with. Guards only these two and is
    // never held over a save; taken before the input state's lock.
    std::mutex intent_mutex;
    bool privacy_wanted = false;
    std::uint64_t intent_count = 0;
};

} // namespace tovi
