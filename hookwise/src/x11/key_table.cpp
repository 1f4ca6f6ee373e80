#include "key_table.hpp"

#include <linux/input-event-codes.h>

#include <array>
#include <optional>

namespace hookwise::detail {
namespace {

constexpr std::uint32_t evdev_offset = 8;

using table = std::array<std::optional<Key>, 256>;

constexpr void put(table& keys, std::uint32_t evdev_code, Key key) {
    keys[evdev_code + evdev_offset] = key;
}

constexpr table build_table() {
    table keys{};
    put(keys, KEY_ESC, Key::Escape);
    put(keys, KEY_1, Key::Digit1);
    put(keys, KEY_2, Key::Digit2);
    put(keys, KEY_3, Key::Digit3);
    put(keys, KEY_4, Key::Digit4);
    put(keys, KEY_5, Key::Digit5);
    put(keys, KEY_6, Key::Digit6);
    put(keys, KEY_7, Key::Digit7);
    put(keys, KEY_8, Key::Digit8);
    put(keys, KEY_9, Key::Digit9);
    put(keys, KEY_0, Key::Digit0);
    put(keys, KEY_MINUS, Key::Minus);
    put(keys, KEY_EQUAL, Key::Equal);
    put(keys, KEY_BACKSPACE, Key::Backspace);
    put(keys, KEY_TAB, Key::Tab);
    put(keys, KEY_Q, Key::KeyQ);
    put(keys, KEY_W, Key::KeyW);
    put(keys, KEY_E, Key::KeyE);
    put(keys, KEY_R, Key::KeyR);
    put(keys, KEY_T, Key::KeyT);
    put(keys, KEY_Y, Key::KeyY);
    put(keys, KEY_U, Key::KeyU);
    put(keys, KEY_I, Key::KeyI);
    put(keys, KEY_O, Key::KeyO);
    put(keys, KEY_P, Key::KeyP);
    put(keys, KEY_LEFTBRACE, Key::BracketLeft);
    put(keys, KEY_RIGHTBRACE, Key::BracketRight);
    put(keys, KEY_ENTER, Key::Enter);
    put(keys, KEY_LEFTCTRL, Key::ControlLeft);
    put(keys, KEY_A, Key::KeyA);
    put(keys, KEY_S, Key::KeyS);
    put(keys, KEY_D, Key::KeyD);
    put(keys, KEY_F, Key::KeyF);
    put(keys, KEY_G, Key::KeyG);
    put(keys, KEY_H, Key::KeyH);
    put(keys, KEY_J, Key::KeyJ);
    put(keys, KEY_K, Key::KeyK);
    put(keys, KEY_L, Key::KeyL);
    put(keys, KEY_SEMICOLON, Key::Semicolon);
    put(keys, KEY_APOSTROPHE, Key::Quote);
    put(keys, KEY_GRAVE, Key::Backquote);
    put(keys, KEY_LEFTSHIFT, Key::ShiftLeft);
    put(keys, KEY_BACKSLASH, Key::Backslash);
    put(keys, KEY_Z, Key::KeyZ);
    put(keys, KEY_X, Key::KeyX);
    put(keys, KEY_C, Key::KeyC);
    put(keys, KEY_V, Key::KeyV);
    put(keys, KEY_B, Key::KeyB);
    put(keys, KEY_N, Key::KeyN);
    put(keys, KEY_M, Key::KeyM);
    put(keys, KEY_COMMA, Key::Comma);
    put(keys, KEY_DOT, Key::Period);
    put(keys, KEY_SLASH, Key::Slash);
    put(keys, KEY_RIGHTSHIFT, Key::ShiftRight);
    put(keys, KEY_KPASTERISK, Key::NumpadMultiply);
    put(keys, KEY_LEFTALT, Key::AltLeft);
    put(keys, KEY_SPACE, Key::Space);
    put(keys, KEY_CAPSLOCK, Key::CapsLock);
    put(keys, KEY_F1, Key::F1);
    put(keys, KEY_F2, Key::F2);
    put(keys, KEY_F3, Key::F3);
    put(keys, KEY_F4, Key::F4);
    put(keys, KEY_F5, Key::F5);
    put(keys, KEY_F6, Key::F6);
    put(keys, KEY_F7, Key::F7);
    put(keys, KEY_F8, Key::F8);
    put(keys, KEY_F9, Key::F9);
    put(keys, KEY_F10, Key::F10);
    put(keys, KEY_NUMLOCK, Key::NumLock);
    put(keys, KEY_SCROLLLOCK, Key::ScrollLock);
    put(keys, KEY_KP7, Key::Numpad7);
    put(keys, KEY_KP8, Key::Numpad8);
    put(keys, KEY_KP9, Key::Numpad9);
    put(keys, KEY_KPMINUS, Key::NumpadSubtract);
    put(keys, KEY_KP4, Key::Numpad4);
    put(keys, KEY_KP5, Key::Numpad5);
    put(keys, KEY_KP6, Key::Numpad6);
    put(keys, KEY_KPPLUS, Key::NumpadAdd);
    put(keys, KEY_KP1, Key::Numpad1);
    put(keys, KEY_KP2, Key::Numpad2);
    put(keys, KEY_KP3, Key::Numpad3);
    put(keys, KEY_KP0, Key::Numpad0);
    put(keys, KEY_KPDOT, Key::NumpadDecimal);
    put(keys, KEY_102ND, Key::IntlBackslash);
    put(keys, KEY_F11, Key::F11);
    put(keys, KEY_F12, Key::F12);
    // The keypad's Enter shares the main Enter's identity, as the Windows hook reports it.
    put(keys, KEY_KPENTER, Key::Enter);
    put(keys, KEY_RIGHTCTRL, Key::ControlRight);
    put(keys, KEY_KPSLASH, Key::NumpadDivide);
    put(keys, KEY_SYSRQ, Key::PrintScreen);
    put(keys, KEY_RIGHTALT, Key::AltRight);
    put(keys, KEY_HOME, Key::Home);
    put(keys, KEY_UP, Key::ArrowUp);
    put(keys, KEY_PAGEUP, Key::PageUp);
    put(keys, KEY_LEFT, Key::ArrowLeft);
    put(keys, KEY_RIGHT, Key::ArrowRight);
    put(keys, KEY_END, Key::End);
    put(keys, KEY_DOWN, Key::ArrowDown);
    put(keys, KEY_PAGEDOWN, Key::PageDown);
    put(keys, KEY_INSERT, Key::Insert);
    put(keys, KEY_DELETE, Key::Delete);
    put(keys, KEY_PAUSE, Key::Pause);
    put(keys, KEY_LEFTMETA, Key::MetaLeft);
    put(keys, KEY_RIGHTMETA, Key::MetaRight);
    put(keys, KEY_COMPOSE, Key::ContextMenu);
    put(keys, KEY_F13, Key::F13);
    put(keys, KEY_F14, Key::F14);
    put(keys, KEY_F15, Key::F15);
    put(keys, KEY_F16, Key::F16);
    put(keys, KEY_F17, Key::F17);
    put(keys, KEY_F18, Key::F18);
    put(keys, KEY_F19, Key::F19);
    put(keys, KEY_F20, Key::F20);
    put(keys, KEY_F21, Key::F21);
    put(keys, KEY_F22, Key::F22);
    put(keys, KEY_F23, Key::F23);
    put(keys, KEY_F24, Key::F24);
    return keys;
}

constexpr table keys_by_keycode = build_table();

} // namespace

KeyId key_from_x11_keycode(std::uint32_t keycode) noexcept {
    if (keycode < keys_by_keycode.size()) {
        if (const auto key = keys_by_keycode[keycode]) {
            return *key;
        }
    }
    return OtherKey{keycode};
}

} // namespace hookwise::detail
