#include "linux/portal_trigger.hpp"

#include "base/key_table.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace tovi::detail {

namespace {

struct trigger_key {
    std::string_view code;
    std::string_view keysym;
};

// clang-format off
constexpr auto trigger_keys = std::to_array<trigger_key>({
#define TOVI_SHORTCUT_KEY(code, linux_key, keysym, windows) {code, keysym},
#include "base/shortcut_keys.inc"
#undef TOVI_SHORTCUT_KEY
});
// clang-format on

// Two keys offered one trigger would leave the user's choice to the desktop's guess.
static_assert(each_value_once(
                  trigger_keys, [](const trigger_key& key) { return key.keysym; },
                  [](std::string_view keysym) { return keysym.empty(); }),
              "two entries of base/shortcut_keys.inc name the same keysym");

struct modifier_word {
    std::uint8_t bit;
    std::string_view trigger; // as the portal's trigger text names it
    std::string_view id;      // in our shortcut ids
};

constexpr auto modifier_words = std::to_array<modifier_word>({
    {shortcut_modifier::control, "CTRL", "Control"},
    {shortcut_modifier::alt, "ALT", "Alt"},
    {shortcut_modifier::shift, "SHIFT", "Shift"},
    {shortcut_modifier::super, "LOGO", "Super"},
});

} // namespace

std::string portal_id_of(const Shortcut& shortcut) {
    std::string id;
    for (const auto& word : modifier_words) {
        if ((shortcut.modifiers & word.bit) != 0) {
            id.append(word.id).append("+");
        }
    }
    return id.append(shortcut.code);
}

std::optional<std::string> portal_trigger_of(const Shortcut& shortcut) {
    for (const auto& key : trigger_keys) {
        if (key.code != shortcut.code) {
            continue;
        }
        if (key.keysym.empty()) {
            return std::nullopt;
        }
        std::string trigger;
        for (const auto& word : modifier_words) {
            if ((shortcut.modifiers & word.bit) != 0) {
                trigger.append(word.trigger).append("+");
            }
        }
        return trigger.append(key.keysym);
    }
    return std::nullopt;
}

} // namespace tovi::detail
