#include "key_table.hpp"

#include <array>
#include <optional>

namespace hookwise::detail {
namespace {

constexpr std::uint32_t first_code = 0x08;
constexpr std::uint32_t last_code = 0xE2;

using table = std::array<std::optional<Key>, last_code - first_code + 1>;

constexpr void put(table& keys, std::uint32_t code, Key key) {
    keys[code - first_code] = key;
}

constexpr void put_run(table& keys, std::uint32_t first, std::uint32_t last, Key first_key) {
    for (std::uint32_t code = first; code <= last; ++code) {
        put(keys, code, static_cast<Key>(static_cast<std::uint32_t>(first_key) + (code - first)));
    }
}

constexpr table build_table() {
    table keys{};
    put(keys, 0x08, Key::Backspace);
    put(keys, 0x09, Key::Tab);
    put(keys, 0x0D, Key::Enter);
    put(keys, 0x13, Key::Pause);
    put(keys, 0x14, Key::CapsLock);
    put(keys, 0x1B, Key::Escape);
    put(keys, 0x20, Key::Space);
    put(keys, 0x21, Key::PageUp);
    put(keys, 0x22, Key::PageDown);
    put(keys, 0x23, Key::End);
    put(keys, 0x24, Key::Home);
    put(keys, 0x25, Key::ArrowLeft);
    put(keys, 0x26, Key::ArrowUp);
    put(keys, 0x27, Key::ArrowRight);
    put(keys, 0x28, Key::ArrowDown);
    put(keys, 0x2C, Key::PrintScreen);
    put(keys, 0x2D, Key::Insert);
    put(keys, 0x2E, Key::Delete);
    put_run(keys, 0x30, 0x39, Key::Digit0);
    put_run(keys, 0x41, 0x5A, Key::KeyA);
    put(keys, 0x5B, Key::MetaLeft);
    put(keys, 0x5C, Key::MetaRight);
    put(keys, 0x5D, Key::ContextMenu);
    put_run(keys, 0x60, 0x69, Key::Numpad0);
    put(keys, 0x6A, Key::NumpadMultiply);
    put(keys, 0x6B, Key::NumpadAdd);
    put(keys, 0x6D, Key::NumpadSubtract);
    put(keys, 0x6E, Key::NumpadDecimal);
    put(keys, 0x6F, Key::NumpadDivide);
    put_run(keys, 0x70, 0x87, Key::F1);
    put(keys, 0x90, Key::NumLock);
    put(keys, 0x91, Key::ScrollLock);
    put(keys, 0xA0, Key::ShiftLeft);
    put(keys, 0xA1, Key::ShiftRight);
    put(keys, 0xA2, Key::ControlLeft);
    put(keys, 0xA3, Key::ControlRight);
    put(keys, 0xA4, Key::AltLeft);
    put(keys, 0xA5, Key::AltRight);
    put(keys, 0xBA, Key::Semicolon);
    put(keys, 0xBB, Key::Equal);
    put(keys, 0xBC, Key::Comma);
    put(keys, 0xBD, Key::Minus);
    put(keys, 0xBE, Key::Period);
    put(keys, 0xBF, Key::Slash);
    put(keys, 0xC0, Key::Backquote);
    put(keys, 0xDB, Key::BracketLeft);
    put(keys, 0xDC, Key::Backslash);
    put(keys, 0xDD, Key::BracketRight);
    put(keys, 0xDE, Key::Quote);
    put(keys, 0xE2, Key::IntlBackslash);
    return keys;
}

constexpr table keys_by_code = build_table();

// With NumLock off (or Shift held) the keypad's keys send the navigation keys' codes, as a
// driver expects; their own scan code without the extended flag still names the physical key.
// The navigation block sends the same scan codes with the extended flag.
struct keypad_key {
    std::uint32_t virtual_key;
    std::uint32_t scan_code;
    Key key;
};

constexpr std::array<keypad_key, 11> keypad_keys{{
    {0x2D, 0x52, Key::Numpad0},       // Insert
    {0x23, 0x4F, Key::Numpad1},       // End
    {0x28, 0x50, Key::Numpad2},       // Down
    {0x22, 0x51, Key::Numpad3},       // Page Down
    {0x25, 0x4B, Key::Numpad4},       // Left
    {0x0C, 0x4C, Key::Numpad5},       // Clear
    {0x27, 0x4D, Key::Numpad6},       // Right
    {0x24, 0x47, Key::Numpad7},       // Home
    {0x26, 0x48, Key::Numpad8},       // Up
    {0x21, 0x49, Key::Numpad9},       // Page Up
    {0x2E, 0x53, Key::NumpadDecimal}, // Delete
}};

constexpr std::uint32_t vk_shift = 0x10;
constexpr std::uint32_t vk_control = 0x11;
constexpr std::uint32_t vk_alt = 0x12;
constexpr std::uint32_t right_shift_scan_code = 0x36;

} // namespace

KeyId key_from_virtual_key(std::uint32_t virtual_key, std::uint32_t scan_code, bool extended) noexcept {
    if (virtual_key == vk_alt) {
        return extended ? Key::AltRight : Key::AltLeft;
    }
    if (virtual_key == vk_control) {
        return extended ? Key::ControlRight : Key::ControlLeft;
    }
    if (virtual_key == vk_shift) {
        return scan_code == right_shift_scan_code ? Key::ShiftRight : Key::ShiftLeft;
    }
    if (!extended) {
        for (const auto& keypad : keypad_keys) {
            if (keypad.virtual_key == virtual_key && keypad.scan_code == scan_code) {
                return keypad.key;
            }
        }
    }
    if (virtual_key >= first_code && virtual_key <= last_code) {
        if (const auto key = keys_by_code[virtual_key - first_code]) {
            return *key;
        }
    }
    return OtherKey{virtual_key};
}

} // namespace hookwise::detail
