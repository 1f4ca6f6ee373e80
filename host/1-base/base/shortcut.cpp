#include "base/shortcut.hpp"

#include "base/key_table.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace tovi {

namespace {

// clang-format off
constexpr auto key_codes = std::to_array<std::string_view>({
#define TOVI_SHORTCUT_KEY(code, linux_key, keysym, windows) code,
#include "base/shortcut_keys.inc"
#undef TOVI_SHORTCUT_KEY
});
// clang-format on

// The letter and digit lookups index the table: "KeyA"… "KeyZ", then "Digit0"… "Digit9".
constexpr bool letters_then_digits() {
    for (std::size_t i = 0; i < 26; ++i) {
        const auto code = key_codes.at(i);
        if (code.size() != 4 || !code.starts_with("Key") || code[3] != static_cast<char>('A' + i)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < 10; ++i) {
        const auto code = key_codes.at(26 + i);
        if (code.size() != 6 || !code.starts_with("Digit") || code[5] != static_cast<char>('0' + i)) {
            return false;
        }
    }
    return true;
}
static_assert(letters_then_digits(), "base/shortcut_keys.inc starts with KeyA-KeyZ, then Digit0-Digit9");

static_assert(each_value_once(key_codes, [](std::string_view code) { return code; }),
              "one entry per code name in base/shortcut_keys.inc");

struct alias {
    std::string_view name; // upper case
    std::string_view code;
};

constexpr auto short_names = std::to_array<alias>({
    {"UP", "ArrowUp"},
    {"DOWN", "ArrowDown"},
    {"LEFT", "ArrowLeft"},
    {"RIGHT", "ArrowRight"},
    {"ESC", "Escape"},
    {"RETURN", "Enter"},
    {"DEL", "Delete"},
    {"INS", "Insert"},
    {"PGUP", "PageUp"},
    {"PGDN", "PageDown"},
    {"PRTSC", "PrintScreen"},
    {"PRINT", "PrintScreen"},
    {"BREAK", "Pause"},
    {"MENU", "ContextMenu"},
    {"APPS", "ContextMenu"},
    {"NUM0", "Numpad0"},
    {"NUM1", "Numpad1"},
    {"NUM2", "Numpad2"},
    {"NUM3", "Numpad3"},
    {"NUM4", "Numpad4"},
    {"NUM5", "Numpad5"},
    {"NUM6", "Numpad6"},
    {"NUM7", "Numpad7"},
    {"NUM8", "Numpad8"},
    {"NUM9", "Numpad9"},
    {"NUMADD", "NumpadAdd"},
    {"NUMPLUS", "NumpadAdd"},
    {"NUMSUB", "NumpadSubtract"},
    {"NUMSUBTRACT", "NumpadSubtract"},
    {"NUMMINUS", "NumpadSubtract"},
    {"NUMMULT", "NumpadMultiply"},
    {"NUMMULTIPLY", "NumpadMultiply"},
    {"NUMDIV", "NumpadDivide"},
    {"NUMDIVIDE", "NumpadDivide"},
    {"NUMDEC", "NumpadDecimal"},
    {"NUMDECIMAL", "NumpadDecimal"},
    {"NUMENTER", "NumpadEnter"},
    {"VOLUMEUP", "AudioVolumeUp"},
    {"VOLUMEDOWN", "AudioVolumeDown"},
    {"VOLUMEMUTE", "AudioVolumeMute"},
    {"MEDIAPLAY", "MediaPlayPause"},
    {"MEDIANEXT", "MediaTrackNext"},
    {"MEDIAPREV", "MediaTrackPrevious"},
});

struct modifier_name {
    std::string_view name; // upper case
    std::uint8_t bit;
};

constexpr auto modifier_names = std::to_array<modifier_name>({
    {"ALT", shortcut_modifier::alt},
    {"OPTION", shortcut_modifier::alt},
    {"CTRL", shortcut_modifier::control},
    {"CONTROL", shortcut_modifier::control},
    {"SHIFT", shortcut_modifier::shift},
    {"SUPER", shortcut_modifier::super},
    {"COMMAND", shortcut_modifier::super},
    {"CMD", shortcut_modifier::super},
    {"COMMANDORCONTROL", shortcut_modifier::control},
    {"COMMANDORCTRL", shortcut_modifier::control},
    {"CMDORCONTROL", shortcut_modifier::control},
    {"CMDORCTRL", shortcut_modifier::control},
});

// US layout: the character a key types unshifted, by position.
struct character_key {
    char character;
    std::string_view code;
};

constexpr auto punctuation = std::to_array<character_key>({
    {'`', "Backquote"},
    {'-', "Minus"},
    {'=', "Equal"},
    {'[', "BracketLeft"},
    {']', "BracketRight"},
    {'\\', "Backslash"},
    {';', "Semicolon"},
    {'\'', "Quote"},
    {',', "Comma"},
    {'.', "Period"},
    {'/', "Slash"},
});

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint8_t> modifier_of(std::string_view part) {
    for (const auto& m : modifier_names) {
        if (equals_ignoring_case(part, m.name)) {
            return m.bit;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> key_of(std::string_view part) {
    if (part.size() == 1) {
        const char c = ascii_upper(part.front());
        if (c >= 'A' && c <= 'Z') {
            return key_codes[static_cast<std::size_t>(c - 'A')];
        }
        if (c >= '0' && c <= '9') {
            return key_codes[26 + static_cast<std::size_t>(c - '0')];
        }
        for (const auto& p : punctuation) {
            if (p.character == c) {
                return p.code;
            }
        }
        return std::nullopt;
    }
    for (const auto code : key_codes) {
        if (equals_ignoring_case(part, code)) {
            return code;
        }
    }
    for (const auto& a : short_names) {
        if (equals_ignoring_case(part, a.name)) {
            return a.code;
        }
    }
    return std::nullopt;
}

} // namespace

std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) {
    std::vector<std::string_view> parts;
    if (text.find('+') == std::string_view::npos) {
        parts.push_back(text);
    } else {
        std::size_t start = 0;
        while (true) {
            const auto plus = text.find('+', start);
            parts.push_back(
                trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
            if (plus == std::string_view::npos) {
                break;
            }
            start = plus + 1;
        }
    }

    Shortcut result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto part = parts[i];
        if (part.empty()) {
            return std::unexpected("empty part in shortcut");
        }
        if (i + 1 < parts.size()) {
            const auto bit = modifier_of(part);
            if (!bit) {
                return std::unexpected("only modifiers may precede the key");
            }
            result.modifiers |= *bit;
            continue;
        }
        const auto code = key_of(part);
        if (!code) {
            return std::unexpected("shortcut does not end with a key");
        }
        result.code = *code;
    }
    return result;
}

std::expected<Shortcut, std::string> parse_privacy_shortcut(std::string_view text) {
    if (text.size() > max_shortcut_bytes) {
        return std::unexpected("shortcut too long");
    }
    return parse_shortcut(text);
}

bool is_valid_privacy_shortcut(std::string_view text) {
    return parse_privacy_shortcut(text).has_value();
}

std::span<const std::string_view> shortcut_key_codes() {
    return key_codes;
}

} // namespace tovi
