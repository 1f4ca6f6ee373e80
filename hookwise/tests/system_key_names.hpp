#pragma once

// What each platform calls a key named by its W3C code value: the kernel's KEY_ name, the X keysym
// a US layout types on it, the Windows VK_ name. Most follow from the code value by a few rules;
// the rest are listed here, so that a key table can be checked entry by entry against the
// system's own names rather than against a second copy of itself.

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace hookwise::test {

struct irregular_name {
    std::string_view code;
    std::string_view name;
};

namespace detail {

inline std::string upper(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

inline std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

template <std::size_t N> const irregular_name* find(const irregular_name (&names)[N], std::string_view code) {
    const auto found = std::ranges::find(names, code, &irregular_name::code);
    return found == std::end(names) ? nullptr : found;
}

// "KeyA": one letter after "Key".
inline bool letter_key(std::string_view code) {
    return code.size() == 4 && code.starts_with("Key") && std::isupper(static_cast<unsigned char>(code[3]));
}

// "Digit1", "Numpad1": one digit after the prefix.
inline bool digit_after(std::string_view code, std::string_view prefix) {
    return code.size() == prefix.size() + 1 && code.starts_with(prefix) &&
           std::isdigit(static_cast<unsigned char>(code.back()));
}

} // namespace detail

// The kernel names these otherwise (linux/input-event-codes.h).
inline constexpr irregular_name evdev_irregular[] = {
    {"Escape", "KEY_ESC"},
    {"ControlLeft", "KEY_LEFTCTRL"},
    {"ControlRight", "KEY_RIGHTCTRL"},
    {"BracketLeft", "KEY_LEFTBRACE"},
    {"BracketRight", "KEY_RIGHTBRACE"},
    {"Period", "KEY_DOT"},
    {"Quote", "KEY_APOSTROPHE"},
    {"Backquote", "KEY_GRAVE"},
    {"PrintScreen", "KEY_SYSRQ"},
    {"ContextMenu", "KEY_COMPOSE"},
    {"IntlBackslash", "KEY_102ND"},
    {"NumpadAdd", "KEY_KPPLUS"},
    {"NumpadSubtract", "KEY_KPMINUS"},
    {"NumpadMultiply", "KEY_KPASTERISK"},
    {"NumpadDivide", "KEY_KPSLASH"},
    {"NumpadDecimal", "KEY_KPDOT"},
    {"AudioVolumeDown", "KEY_VOLUMEDOWN"},
    {"AudioVolumeUp", "KEY_VOLUMEUP"},
    {"AudioVolumeMute", "KEY_MUTE"},
    {"MediaPlayPause", "KEY_PLAYPAUSE"},
    {"MediaStop", "KEY_STOPCD"},
    {"MediaTrackNext", "KEY_NEXTSONG"},
    {"MediaTrackPrevious", "KEY_PREVIOUSSONG"},
    {"MediaSelect", "KEY_MEDIA"},
    {"BrowserFavorites", "KEY_BOOKMARKS"},
    {"BrowserHome", "KEY_HOMEPAGE"},
    {"LaunchMail", "KEY_MAIL"},
    {"LaunchApp1", "KEY_COMPUTER"},
    {"LaunchApp2", "KEY_CALC"},
    {"Eject", "KEY_EJECTCD"},
    {"Convert", "KEY_HENKAN"},
    {"NonConvert", "KEY_MUHENKAN"},
};

// "KeyA" -> KEY_A, "Digit1" -> KEY_1, "Numpad1" -> KEY_KP1, "ArrowUp" -> KEY_UP,
// "BrowserBack" -> KEY_BACK, "IntlYen" -> KEY_YEN, "ShiftLeft" -> KEY_LEFTSHIFT, "F5" -> KEY_F5.
inline std::string evdev_name_of(std::string_view code) {
    using detail::upper;
    if (const auto* irregular = detail::find(evdev_irregular, code)) {
        return std::string{irregular->name};
    }
    if (detail::letter_key(code)) {
        return "KEY_" + std::string{code.substr(3)};
    }
    if (detail::digit_after(code, "Digit")) {
        return "KEY_" + std::string{code.substr(5)};
    }
    for (const std::string_view prefix : {"Arrow", "Browser", "Intl"}) {
        if (code.starts_with(prefix)) {
            return "KEY_" + upper(code.substr(prefix.size()));
        }
    }
    if (code.starts_with("Numpad")) {
        return "KEY_KP" + upper(code.substr(6));
    }
    for (const std::string_view side : {"Left", "Right"}) {
        if (code.ends_with(side)) {
            return "KEY_" + upper(side) + upper(code.substr(0, code.size() - side.size()));
        }
    }
    return "KEY_" + upper(code);
}

// X names these otherwise (X11/keysymdef.h, X11/XF86keysym.h).
inline constexpr irregular_name keysym_irregular[] = {
    {"Enter", "Return"},
    {"Quote", "apostrophe"},
    {"Backquote", "grave"},
    {"ContextMenu", "Menu"},
    {"PrintScreen", "Print"},
    {"IntlBackslash", "less"}, // what the key types on a US layout
    {"NumpadComma", "KP_Separator"},
    {"AudioVolumeDown", "XF86AudioLowerVolume"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume"},
    {"AudioVolumeMute", "XF86AudioMute"},
    {"MediaPlayPause", "XF86AudioPlay"},
    {"MediaStop", "XF86AudioStop"},
    {"MediaTrackNext", "XF86AudioNext"},
    {"MediaTrackPrevious", "XF86AudioPrev"},
    {"MediaSelect", "XF86AudioMedia"},
    {"BrowserHome", "XF86HomePage"},
    {"LaunchMail", "XF86Mail"},
    {"LaunchApp1", "XF86MyComputer"},
    {"LaunchApp2", "XF86Calculator"},
    {"Power", "XF86PowerOff"},
    {"Sleep", "XF86Sleep"},
    {"WakeUp", "XF86WakeUp"},
    {"Eject", "XF86Eject"},
    {"Convert", "Henkan"},
    {"NonConvert", "Muhenkan"},
};

// The keysym a US layout types on the key unshifted, or its function's keysym: "KeyA" -> a,
// "Digit1" -> 1, "Numpad1" -> KP_1, "NumpadAdd" -> KP_Add, "ArrowUp" -> Up, "PageUp" -> Page_Up,
// "ScrollLock" -> Scroll_Lock, "BrowserBack" -> XF86Back, "IntlYen" -> yen; otherwise the code
// value itself, which X spells with other capitals at times ("Backspace" -> BackSpace, "Minus"
// -> minus): look it up without regard to case.
inline std::string keysym_name_of(std::string_view code) {
    if (const auto* irregular = detail::find(keysym_irregular, code)) {
        return std::string{irregular->name};
    }
    if (detail::letter_key(code)) {
        return detail::lower(code.substr(3));
    }
    if (detail::digit_after(code, "Digit")) {
        return std::string{code.substr(5)};
    }
    if (code.starts_with("Numpad")) {
        return "KP_" + std::string{code.substr(6)};
    }
    if (code.starts_with("Arrow")) {
        return std::string{code.substr(5)};
    }
    if (code.starts_with("Page")) {
        return "Page_" + std::string{code.substr(4)};
    }
    if (code.ends_with("Lock")) {
        return std::string{code.substr(0, code.size() - 4)} + "_Lock";
    }
    if (code.starts_with("Browser")) {
        return "XF86" + std::string{code.substr(7)};
    }
    if (code.starts_with("Intl")) {
        return std::string{code.substr(4)};
    }
    return std::string{code};
}

// Windows names these otherwise (winuser.h).
inline constexpr irregular_name virtual_key_irregular[] = {
    {"Enter", "VK_RETURN"},
    {"Backspace", "VK_BACK"},
    {"CapsLock", "VK_CAPITAL"},
    {"ScrollLock", "VK_SCROLL"},
    {"PageUp", "VK_PRIOR"},
    {"PageDown", "VK_NEXT"},
    {"PrintScreen", "VK_SNAPSHOT"},
    {"ContextMenu", "VK_APPS"},
    {"AltLeft", "VK_LMENU"},
    {"AltRight", "VK_RMENU"},
    {"MetaLeft", "VK_LWIN"},
    {"MetaRight", "VK_RWIN"},
    {"Semicolon", "VK_OEM_1"},
    {"Equal", "VK_OEM_PLUS"},
    {"Slash", "VK_OEM_2"},
    {"Backquote", "VK_OEM_3"},
    {"BracketLeft", "VK_OEM_4"},
    {"Backslash", "VK_OEM_5"},
    {"BracketRight", "VK_OEM_6"},
    {"Quote", "VK_OEM_7"},
    {"IntlBackslash", "VK_OEM_102"},
    {"MediaPlayPause", "VK_MEDIA_PLAY_PAUSE"},
    {"MediaStop", "VK_MEDIA_STOP"},
    {"MediaTrackNext", "VK_MEDIA_NEXT_TRACK"},
    {"MediaTrackPrevious", "VK_MEDIA_PREV_TRACK"},
    {"MediaSelect", "VK_LAUNCH_MEDIA_SELECT"},
};

// Letters and digits are their own virtual keys, the character itself ("KeyA" -> A, "Digit1" -> 1);
// the rest are VK_ names: "Numpad1" -> VK_NUMPAD1, "NumpadAdd" -> VK_ADD, "ArrowUp" -> VK_UP,
// "Comma" -> VK_OEM_COMMA (likewise Minus, Period), "ShiftLeft" -> VK_LSHIFT,
// "AudioVolumeUp" -> VK_VOLUME_UP, "BrowserBack" -> VK_BROWSER_BACK, "LaunchMail" ->
// VK_LAUNCH_MAIL, "F5" -> VK_F5.
inline std::string virtual_key_name_of(std::string_view code) {
    using detail::upper;
    if (const auto* irregular = detail::find(virtual_key_irregular, code)) {
        return std::string{irregular->name};
    }
    if (detail::letter_key(code)) {
        return std::string{code.substr(3)};
    }
    if (detail::digit_after(code, "Digit")) {
        return std::string{code.substr(5)};
    }
    if (detail::digit_after(code, "Numpad")) {
        return "VK_NUMPAD" + std::string{code.substr(6)};
    }
    if (code == "Comma" || code == "Minus" || code == "Period") {
        return "VK_OEM_" + upper(code);
    }
    for (const std::string_view prefix : {"Numpad", "Arrow"}) {
        if (code.starts_with(prefix)) {
            return "VK_" + upper(code.substr(prefix.size()));
        }
    }
    for (const std::string_view prefix : {"AudioVolume", "Browser", "Launch"}) {
        if (code.starts_with(prefix)) {
            const std::string_view group = prefix == "AudioVolume" ? "VOLUME" : prefix;
            return "VK_" + upper(group) + "_" + upper(code.substr(prefix.size()));
        }
    }
    for (const std::string_view side : {"Left", "Right"}) {
        if (code.ends_with(side)) {
            return "VK_" + upper(side.substr(0, 1)) + upper(code.substr(0, code.size() - side.size()));
        }
    }
    return "VK_" + upper(code);
}

#ifdef _WIN32

struct virtual_key_constant {
    std::string_view name;
    unsigned value;
};

// The system's virtual keys under their names, both taken from winuser.h itself.
#define HOOKWISE_VIRTUAL_KEY(name)                                                                                     \
    virtual_key_constant {                                                                                             \
        #name, name                                                                                                    \
    }
inline constexpr virtual_key_constant virtual_key_constants[] = {
    HOOKWISE_VIRTUAL_KEY(VK_BACK),
    HOOKWISE_VIRTUAL_KEY(VK_TAB),
    HOOKWISE_VIRTUAL_KEY(VK_RETURN),
    HOOKWISE_VIRTUAL_KEY(VK_PAUSE),
    HOOKWISE_VIRTUAL_KEY(VK_CAPITAL),
    HOOKWISE_VIRTUAL_KEY(VK_CONVERT),
    HOOKWISE_VIRTUAL_KEY(VK_NONCONVERT),
    HOOKWISE_VIRTUAL_KEY(VK_ESCAPE),
    HOOKWISE_VIRTUAL_KEY(VK_SPACE),
    HOOKWISE_VIRTUAL_KEY(VK_PRIOR),
    HOOKWISE_VIRTUAL_KEY(VK_NEXT),
    HOOKWISE_VIRTUAL_KEY(VK_END),
    HOOKWISE_VIRTUAL_KEY(VK_HOME),
    HOOKWISE_VIRTUAL_KEY(VK_LEFT),
    HOOKWISE_VIRTUAL_KEY(VK_UP),
    HOOKWISE_VIRTUAL_KEY(VK_RIGHT),
    HOOKWISE_VIRTUAL_KEY(VK_DOWN),
    HOOKWISE_VIRTUAL_KEY(VK_SNAPSHOT),
    HOOKWISE_VIRTUAL_KEY(VK_INSERT),
    HOOKWISE_VIRTUAL_KEY(VK_DELETE),
    HOOKWISE_VIRTUAL_KEY(VK_HELP),
    HOOKWISE_VIRTUAL_KEY(VK_LWIN),
    HOOKWISE_VIRTUAL_KEY(VK_RWIN),
    HOOKWISE_VIRTUAL_KEY(VK_APPS),
    HOOKWISE_VIRTUAL_KEY(VK_SLEEP),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD0),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD1),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD2),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD3),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD4),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD5),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD6),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD7),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD8),
    HOOKWISE_VIRTUAL_KEY(VK_NUMPAD9),
    HOOKWISE_VIRTUAL_KEY(VK_MULTIPLY),
    HOOKWISE_VIRTUAL_KEY(VK_ADD),
    HOOKWISE_VIRTUAL_KEY(VK_SEPARATOR),
    HOOKWISE_VIRTUAL_KEY(VK_SUBTRACT),
    HOOKWISE_VIRTUAL_KEY(VK_DECIMAL),
    HOOKWISE_VIRTUAL_KEY(VK_DIVIDE),
    HOOKWISE_VIRTUAL_KEY(VK_F1),
    HOOKWISE_VIRTUAL_KEY(VK_F2),
    HOOKWISE_VIRTUAL_KEY(VK_F3),
    HOOKWISE_VIRTUAL_KEY(VK_F4),
    HOOKWISE_VIRTUAL_KEY(VK_F5),
    HOOKWISE_VIRTUAL_KEY(VK_F6),
    HOOKWISE_VIRTUAL_KEY(VK_F7),
    HOOKWISE_VIRTUAL_KEY(VK_F8),
    HOOKWISE_VIRTUAL_KEY(VK_F9),
    HOOKWISE_VIRTUAL_KEY(VK_F10),
    HOOKWISE_VIRTUAL_KEY(VK_F11),
    HOOKWISE_VIRTUAL_KEY(VK_F12),
    HOOKWISE_VIRTUAL_KEY(VK_F13),
    HOOKWISE_VIRTUAL_KEY(VK_F14),
    HOOKWISE_VIRTUAL_KEY(VK_F15),
    HOOKWISE_VIRTUAL_KEY(VK_F16),
    HOOKWISE_VIRTUAL_KEY(VK_F17),
    HOOKWISE_VIRTUAL_KEY(VK_F18),
    HOOKWISE_VIRTUAL_KEY(VK_F19),
    HOOKWISE_VIRTUAL_KEY(VK_F20),
    HOOKWISE_VIRTUAL_KEY(VK_F21),
    HOOKWISE_VIRTUAL_KEY(VK_F22),
    HOOKWISE_VIRTUAL_KEY(VK_F23),
    HOOKWISE_VIRTUAL_KEY(VK_F24),
    HOOKWISE_VIRTUAL_KEY(VK_NUMLOCK),
    HOOKWISE_VIRTUAL_KEY(VK_SCROLL),
    HOOKWISE_VIRTUAL_KEY(VK_LSHIFT),
    HOOKWISE_VIRTUAL_KEY(VK_RSHIFT),
    HOOKWISE_VIRTUAL_KEY(VK_LCONTROL),
    HOOKWISE_VIRTUAL_KEY(VK_RCONTROL),
    HOOKWISE_VIRTUAL_KEY(VK_LMENU),
    HOOKWISE_VIRTUAL_KEY(VK_RMENU),
    HOOKWISE_VIRTUAL_KEY(VK_BROWSER_BACK),
    HOOKWISE_VIRTUAL_KEY(VK_BROWSER_FORWARD),
    HOOKWISE_VIRTUAL_KEY(VK_BROWSER_REFRESH),
    HOOKWISE_VIRTUAL_KEY(VK_BROWSER_STOP),
    HOOKWISE_VIRTUAL_KEY(VK_BROWSER_SEARCH),
    HOOKWISE_VIRTUAL_KEY(VK_BROWSER_FAVORITES),
    HOOKWISE_VIRTUAL_KEY(VK_BROWSER_HOME),
    HOOKWISE_VIRTUAL_KEY(VK_VOLUME_MUTE),
    HOOKWISE_VIRTUAL_KEY(VK_VOLUME_DOWN),
    HOOKWISE_VIRTUAL_KEY(VK_VOLUME_UP),
    HOOKWISE_VIRTUAL_KEY(VK_MEDIA_NEXT_TRACK),
    HOOKWISE_VIRTUAL_KEY(VK_MEDIA_PREV_TRACK),
    HOOKWISE_VIRTUAL_KEY(VK_MEDIA_STOP),
    HOOKWISE_VIRTUAL_KEY(VK_MEDIA_PLAY_PAUSE),
    HOOKWISE_VIRTUAL_KEY(VK_LAUNCH_MAIL),
    HOOKWISE_VIRTUAL_KEY(VK_LAUNCH_MEDIA_SELECT),
    HOOKWISE_VIRTUAL_KEY(VK_LAUNCH_APP1),
    HOOKWISE_VIRTUAL_KEY(VK_LAUNCH_APP2),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_1),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_PLUS),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_COMMA),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_MINUS),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_PERIOD),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_2),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_3),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_4),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_5),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_6),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_7),
    HOOKWISE_VIRTUAL_KEY(VK_OEM_102),
};
#undef HOOKWISE_VIRTUAL_KEY

// The value of a name virtual_key_name_of gives: a letter's or digit's own character, else the
// VK_ constant of that name; nothing when winuser.h has no such constant.
inline std::optional<unsigned> virtual_key_named(std::string_view name) {
    if (name.size() == 1) {
        return static_cast<unsigned char>(name.front());
    }
    const auto found = std::ranges::find(virtual_key_constants, name, &virtual_key_constant::name);
    return found == std::end(virtual_key_constants) ? std::nullopt : std::optional{found->value};
}

#endif

} // namespace hookwise::test
