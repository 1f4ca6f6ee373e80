#include "input/key_codes.hpp"

#include <array>

namespace tovi {
namespace {

using hookwise::Key;

// The 78 keys the pet view accepts, by the paw that reaches them.
constexpr Key left_keys[] = {
    Key::KeyQ,      Key::KeyW,      Key::KeyE,        Key::KeyR,    Key::KeyT,     Key::KeyA,   Key::KeyS,
    Key::KeyD,      Key::KeyF,      Key::KeyG,        Key::KeyZ,    Key::KeyX,     Key::KeyC,   Key::KeyV,
    Key::KeyB,      Key::Digit1,    Key::Digit2,      Key::Digit3,  Key::Digit4,   Key::Digit5, Key::F1,
    Key::F2,        Key::F3,        Key::F4,          Key::F5,      Key::Escape,   Key::Tab,    Key::CapsLock,
    Key::Backquote, Key::ShiftLeft, Key::ControlLeft, Key::AltLeft, Key::MetaLeft,
};

constexpr Key right_keys[] = {
    Key::KeyY,      Key::KeyU,      Key::KeyI,        Key::KeyO,         Key::KeyP,      Key::KeyH,      Key::KeyJ,
    Key::KeyK,      Key::KeyL,      Key::KeyN,        Key::KeyM,         Key::Digit6,    Key::Digit7,    Key::Digit8,
    Key::Digit9,    Key::Digit0,    Key::F6,          Key::F7,           Key::F8,        Key::F9,        Key::F10,
    Key::F11,       Key::F12,       Key::ShiftRight,  Key::ControlRight, Key::AltRight,  Key::MetaRight, Key::ArrowUp,
    Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight,  Key::Delete,       Key::Space,     Key::Enter,     Key::Backspace,
    Key::Minus,     Key::Equal,     Key::BracketLeft, Key::BracketRight, Key::Backslash, Key::Semicolon, Key::Quote,
    Key::Comma,     Key::Period,    Key::Slash,
};

static_assert(std::size(left_keys) + std::size(right_keys) == 78);

struct entry {
    bool named = false;
    Hand hand = Hand::Right;
};

constexpr std::array<entry, hookwise::key_count> build_table() {
    std::array<entry, hookwise::key_count> table{};
    for (const Key key : left_keys) {
        table[static_cast<std::size_t>(key)] = {true, Hand::Left};
    }
    for (const Key key : right_keys) {
        table[static_cast<std::size_t>(key)] = {true, Hand::Right};
    }
    return table;
}

constexpr auto table = build_table();

} // namespace

key_code key_code_of(const hookwise::KeyId& key) noexcept {
    const auto* known = std::get_if<Key>(&key);
    if (known == nullptr) {
        return {{}, Hand::Right};
    }
    const entry& e = table[static_cast<std::size_t>(*known)];
    return {e.named ? hookwise::key_name(*known) : std::string_view{}, e.hand};
}

std::string_view hand_name(Hand hand) noexcept {
    return hand == Hand::Left ? "Left" : "Right";
}

} // namespace tovi
