#include "linux/portal_trigger.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace tovi::detail {

namespace {

struct trigger_key {
    std::string_view code;
    std::string_view keysym;
};

// Keysym names as xkbcommon spells them, for what each key types on the US layout unshifted.
// clang-format off
constexpr auto trigger_keys = std::to_array<trigger_key>({
    {"KeyA", "a"}, {"KeyB", "b"}, {"KeyC", "c"}, {"KeyD", "d"}, {"KeyE", "e"}, {"KeyF", "f"},
    {"KeyG", "g"}, {"KeyH", "h"}, {"KeyI", "i"}, {"KeyJ", "j"}, {"KeyK", "k"}, {"KeyL", "l"},
    {"KeyM", "m"}, {"KeyN", "n"}, {"KeyO", "o"}, {"KeyP", "p"}, {"KeyQ", "q"}, {"KeyR", "r"},
    {"KeyS", "s"}, {"KeyT", "t"}, {"KeyU", "u"}, {"KeyV", "v"}, {"KeyW", "w"}, {"KeyX", "x"},
    {"KeyY", "y"}, {"KeyZ", "z"},
    {"Digit0", "0"}, {"Digit1", "1"}, {"Digit2", "2"}, {"Digit3", "3"}, {"Digit4", "4"},
    {"Digit5", "5"}, {"Digit6", "6"}, {"Digit7", "7"}, {"Digit8", "8"}, {"Digit9", "9"},
    {"Backquote", "grave"}, {"Minus", "minus"}, {"Equal", "equal"}, {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"}, {"Backslash", "backslash"}, {"Semicolon", "semicolon"},
    {"Quote", "apostrophe"}, {"Comma", "comma"}, {"Period", "period"}, {"Slash", "slash"},
    {"IntlBackslash", "less"}, {"IntlYen", "yen"},
    {"Escape", "Escape"}, {"Tab", "Tab"}, {"Enter", "Return"}, {"Space", "space"},
    {"Backspace", "BackSpace"}, {"ContextMenu", "Menu"}, {"Insert", "Insert"}, {"Delete", "Delete"},
    {"Home", "Home"}, {"End", "End"}, {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"},
    {"ArrowUp", "Up"}, {"ArrowDown", "Down"}, {"ArrowLeft", "Left"}, {"ArrowRight", "Right"},
    {"Numpad0", "KP_0"}, {"Numpad1", "KP_1"}, {"Numpad2", "KP_2"}, {"Numpad3", "KP_3"},
    {"Numpad4", "KP_4"}, {"Numpad5", "KP_5"}, {"Numpad6", "KP_6"}, {"Numpad7", "KP_7"},
    {"Numpad8", "KP_8"}, {"Numpad9", "KP_9"}, {"NumpadAdd", "KP_Add"}, {"NumpadSubtract", "KP_Subtract"},
    {"NumpadMultiply", "KP_Multiply"}, {"NumpadDivide", "KP_Divide"}, {"NumpadDecimal", "KP_Decimal"},
    {"NumpadEnter", "KP_Enter"}, {"NumpadEqual", "KP_Equal"}, {"NumpadComma", "KP_Separator"},
    {"F1", "F1"}, {"F2", "F2"}, {"F3", "F3"}, {"F4", "F4"}, {"F5", "F5"}, {"F6", "F6"},
    {"F7", "F7"}, {"F8", "F8"}, {"F9", "F9"}, {"F10", "F10"}, {"F11", "F11"}, {"F12", "F12"},
    {"F13", "F13"}, {"F14", "F14"}, {"F15", "F15"}, {"F16", "F16"}, {"F17", "F17"}, {"F18", "F18"},
    {"F19", "F19"}, {"F20", "F20"}, {"F21", "F21"}, {"F22", "F22"}, {"F23", "F23"}, {"F24", "F24"},
    {"PrintScreen", "Print"}, {"ScrollLock", "Scroll_Lock"}, {"Pause", "Pause"},
    {"AudioVolumeDown", "XF86AudioLowerVolume"}, {"AudioVolumeUp", "XF86AudioRaiseVolume"},
    {"AudioVolumeMute", "XF86AudioMute"}, {"MediaPlayPause", "XF86AudioPlay"}, {"MediaStop", "XF86AudioStop"},
    {"MediaTrackNext", "XF86AudioNext"}, {"MediaTrackPrevious", "XF86AudioPrev"}, {"Help", "Help"},
    {"Power", "XF86PowerOff"}, {"Sleep", "XF86Sleep"}, {"WakeUp", "XF86WakeUp"},
    {"BrowserBack", "XF86Back"}, {"BrowserForward", "XF86Forward"}, {"BrowserRefresh", "XF86Refresh"},
    {"BrowserStop", "XF86Stop"}, {"BrowserSearch", "XF86Search"}, {"BrowserFavorites", "XF86Favorites"},
    {"BrowserHome", "XF86HomePage"}, {"LaunchMail", "XF86Mail"}, {"LaunchApp1", "XF86MyComputer"},
    {"LaunchApp2", "XF86Calculator"}, {"MediaSelect", "XF86AudioMedia"}, {"Eject", "XF86Eject"},
    {"Convert", "Henkan"}, {"NonConvert", "Muhenkan"},
});
// clang-format on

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
