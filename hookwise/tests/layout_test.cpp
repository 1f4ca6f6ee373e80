#include "linux/layout.hpp"
#include <hookwise/hookwise.hpp>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <map>
#include <string>

namespace hookwise {
namespace {

using detail::layout::key_names;
using detail::layout::key_typing;
using detail::layout::keymap_from_names;
using detail::layout::layout_names;

std::string describe(const KeyId& key) {
    if (const auto* known = std::get_if<Key>(&key)) {
        return std::string(key_name(*known));
    }
    return "OtherKey(" + std::to_string(std::get<OtherKey>(key).code) + ")";
}

// The kernel's key code as X and XKB number it.
constexpr std::uint32_t x11(unsigned evdev_code) {
    return evdev_code + 8;
}

struct layout_case {
    const char* layout;
    const char* variant;
    std::uint32_t group;
    unsigned key; // the kernel's code: the key's place on a US keyboard
    const char* expected;
};

// What users of each layout see: the key is named after what it types, else after its place.
TEST(layout_names, each_key_is_named_after_what_its_layout_types_on_it) {
    const layout_case cases[] = {
        // US: every key is named by its place.
        {"us", "", 0, KEY_Q, "KeyQ"},
        {"us", "", 0, KEY_1, "Digit1"},
        {"us", "", 0, KEY_SEMICOLON, "Semicolon"},
        {"us", "", 0, KEY_102ND, "IntlBackslash"},
        // AZERTY: A and Q, Z and W swap; M sits right of L; the digits are on the second level.
        {"fr", "", 0, KEY_Q, "KeyA"},
        {"fr", "", 0, KEY_A, "KeyQ"},
        {"fr", "", 0, KEY_W, "KeyZ"},
        {"fr", "", 0, KEY_Z, "KeyW"},
        {"fr", "", 0, KEY_SEMICOLON, "KeyM"},
        {"fr", "", 0, KEY_M, "Comma"},
        {"fr", "", 0, KEY_COMMA, "Semicolon"},
        {"fr", "", 0, KEY_1, "Digit1"},
        {"fr", "", 0, KEY_2, "Digit2"},
        {"fr", "", 0, KEY_0, "Digit0"},
        // ":" and "!" have no unshifted US key: those keys keep their places' names.
        {"fr", "", 0, KEY_DOT, "Period"},
        {"fr", "", 0, KEY_SLASH, "Slash"},
        // The dead circumflex types nothing by itself.
        {"fr", "", 0, KEY_LEFTBRACE, "BracketLeft"},
        // QWERTZ: Y and Z swap; its "-" key sits where US has "/".
        {"de", "", 0, KEY_Y, "KeyZ"},
        {"de", "", 0, KEY_Z, "KeyY"},
        {"de", "", 0, KEY_SLASH, "Minus"},
        {"de", "", 0, KEY_SEMICOLON, "Semicolon"}, // ö
        {"de", "", 0, KEY_1, "Digit1"},
        // Dvorak follows its letters and its punctuation.
        {"us", "dvorak", 0, KEY_Q, "Quote"},
        {"us", "dvorak", 0, KEY_W, "Comma"},
        {"us", "dvorak", 0, KEY_S, "KeyO"},
        {"us", "dvorak", 0, KEY_SEMICOLON, "KeyS"},
        {"us", "dvorak", 0, KEY_MINUS, "BracketLeft"},
        // Russian in the second group: Cyrillic letters keep their places, "." is named.
        {"us,ru", "", 0, KEY_SLASH, "Slash"},
        {"us,ru", "", 1, KEY_Q, "KeyQ"},
        {"us,ru", "", 1, KEY_SLASH, "Period"},
        {"us,ru", "", 1, KEY_1, "Digit1"},
        // Greek: the same.
        {"gr", "", 0, KEY_A, "KeyA"},
        {"gr", "", 0, KEY_Q, "Semicolon"},
        // Keys outside the main block never follow the layout, whatever they type.
        {"fr", "", 0, KEY_KP1, "Numpad1"},
        {"fr", "", 0, KEY_F5, "F5"},
        {"fr", "", 0, KEY_LEFTSHIFT, "ShiftLeft"},
        {"fr", "", 0, KEY_RO, "OtherKey(97)"},
    };
    const auto context = detail::layout::new_context();
    ASSERT_NE(context, nullptr);
    std::map<std::string, key_names> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + "(" + c.variant + ") group " + std::to_string(c.group) + ", code " +
                     std::to_string(c.key));
        const std::string id = std::string(c.layout) + "/" + c.variant;
        if (!names.contains(id)) {
            const auto keymap = keymap_from_names(context.get(), layout_names{c.layout, c.variant, {}, {}});
            ASSERT_NE(keymap, nullptr) << "no XKB data for this layout";
            names.emplace(id, key_names(keymap.get()));
        }
        EXPECT_EQ(describe(names.at(id).name(x11(c.key), c.group)), c.expected);
    }
}

TEST(layout_names, without_a_keymap_every_key_keeps_its_place) {
    const key_names places;
    EXPECT_EQ(describe(places.name(x11(KEY_Q), 0)), "KeyQ");
    EXPECT_EQ(describe(places.name(x11(KEY_Q), 3)), "KeyQ");
    EXPECT_EQ(describe(places.name(300, 0)), "OtherKey(300)");
}

TEST(layout_names, a_letter_outranks_a_digit_and_a_digit_outranks_punctuation) {
    struct rule_case {
        std::uint32_t first;
        std::uint32_t second;
        std::optional<Key> expected;
    };
    const rule_case cases[] = {
        {XKB_KEY_1, XKB_KEY_a, Key::KeyA},
        {XKB_KEY_A, XKB_KEY_1, Key::KeyA},
        {XKB_KEY_ampersand, XKB_KEY_1, Key::Digit1},
        {XKB_KEY_comma, XKB_KEY_7, Key::Digit7},
        {XKB_KEY_comma, XKB_KEY_question, Key::Comma},
        {XKB_KEY_colon, XKB_KEY_slash, std::nullopt}, // punctuation counts at the first level only
        {XKB_KEY_Cyrillic_ie, XKB_KEY_Cyrillic_IE, std::nullopt},
        {XKB_KEY_eacute, XKB_KEY_2, Key::Digit2},
        {XKB_KEY_dead_grave, XKB_KEY_dead_tilde, std::nullopt},
        {XKB_KEY_NoSymbol, XKB_KEY_NoSymbol, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second));
        EXPECT_EQ(key_typing(c.first, c.second), c.expected);
    }
}

} // namespace
} // namespace hookwise
