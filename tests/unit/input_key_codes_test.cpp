#include "input/key_codes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovi {
namespace {

using hookwise::Key;

// The key codes the pet view accepts, by hand.
const std::set<std::string> left_names = {
    "KeyQ",     "KeyW",      "KeyE",      "KeyR",        "KeyT",    "KeyA",     "KeyS",   "KeyD",   "KeyF",
    "KeyG",     "KeyZ",      "KeyX",      "KeyC",        "KeyV",    "KeyB",     "Digit1", "Digit2", "Digit3",
    "Digit4",   "Digit5",    "F1",        "F2",          "F3",      "F4",       "F5",     "Escape", "Tab",
    "CapsLock", "Backquote", "ShiftLeft", "ControlLeft", "AltLeft", "MetaLeft",
};
const std::set<std::string> right_names = {
    "KeyY",         "KeyU",     "KeyI",      "KeyO",    "KeyP",      "KeyH",        "KeyJ",         "KeyK",
    "KeyL",         "KeyN",     "KeyM",      "Digit6",  "Digit7",    "Digit8",      "Digit9",       "Digit0",
    "F6",           "F7",       "F8",        "F9",      "F10",       "F11",         "F12",          "ShiftRight",
    "ControlRight", "AltRight", "MetaRight", "ArrowUp", "ArrowDown", "ArrowLeft",   "ArrowRight",   "Delete",
    "Space",        "Enter",    "Backspace", "Minus",   "Equal",     "BracketLeft", "BracketRight", "Backslash",
    "Semicolon",    "Quote",    "Comma",     "Period",  "Slash",
};

TEST(input_key_codes, name_exactly_the_78_keys_the_pet_accepts_with_their_hands) {
    std::set<std::string> left;
    std::set<std::string> right;
    for (std::size_t i = 0; i < hookwise::key_count; ++i) {
        const auto key = static_cast<Key>(i);
        const key_code code = key_code_of(key);
        if (code.name.empty()) {
            EXPECT_EQ(code.hand, Hand::Right) << hookwise::key_name(key);
            continue;
        }
        EXPECT_EQ(code.name, hookwise::key_name(key));
        (code.hand == Hand::Left ? left : right).emplace(code.name);
    }
    EXPECT_EQ(left, left_names);
    EXPECT_EQ(right, right_names);
}

TEST(input_key_codes, keys_outside_the_set_have_no_name_and_tap_right) {
    for (const hookwise::KeyId key : {hookwise::KeyId{Key::F13}, hookwise::KeyId{Key::Home},
                                      hookwise::KeyId{Key::Numpad0}, hookwise::KeyId{Key::IntlBackslash},
                                      hookwise::KeyId{Key::ContextMenu}, hookwise::KeyId{hookwise::OtherKey{0x0C}}}) {
        const key_code code = key_code_of(key);
        EXPECT_TRUE(code.name.empty());
        EXPECT_EQ(code.hand, Hand::Right);
    }
}

} // namespace
} // namespace tovi
