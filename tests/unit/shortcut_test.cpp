#include "base/shortcut.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tovi {
namespace {

namespace mod = shortcut_modifier;

struct valid_case {
    const char* label;
    std::string text;
    Shortcut expected;
};

void PrintTo(const valid_case& c, std::ostream* out) {
    *out << c.label << ": \"" << c.text << '"';
}

class parses_valid : public testing::TestWithParam<valid_case> {};

TEST_P(parses_valid, yields_modifiers_and_key) {
    const auto parsed = parse_shortcut(GetParam().text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->modifiers, GetParam().expected.modifiers);
    EXPECT_EQ(parsed->code, GetParam().expected.code);
}

INSTANTIATE_TEST_SUITE_P(
    shortcut, parses_valid,
    testing::Values(valid_case{"default", "CommandOrControl+Alt+P", {mod::control | mod::alt, "KeyP"}},
                    valid_case{"function_key_with_modifiers", "Ctrl+Shift+F5", {mod::control | mod::shift, "F5"}},
                    valid_case{"function_key_alone", "F5", {0, "F5"}},
                    valid_case{"lower_case_and_spaces", "cmdorctrl + alt + p", {mod::control | mod::alt, "KeyP"}},
                    valid_case{"tabs_around_parts", "\tCtrl\t+\tF12 ", {mod::control, "F12"}},
                    valid_case{"aliases",
                               "Option+Command+Control+Shift+KeyZ",
                               {mod::alt | mod::super | mod::control | mod::shift, "KeyZ"}},
                    valid_case{"modifier_named_twice", "Ctrl+Control+CmdOrCtrl+1", {mod::control, "Digit1"}},
                    valid_case{"super", "super+space", {mod::super, "Space"}},
                    valid_case{"code_name_any_case", "ALT+arrowup", {mod::alt, "ArrowUp"}},
                    valid_case{"short_name_up", "Ctrl+UP", {mod::control, "ArrowUp"}},
                    valid_case{"short_name_num1", "Alt+num1", {mod::alt, "Numpad1"}},
                    valid_case{"punctuation_slash", "Ctrl+/", {mod::control, "Slash"}},
                    valid_case{"punctuation_backslash", "Ctrl+\\", {mod::control, "Backslash"}},
                    valid_case{"punctuation_backquote", "Alt+`", {mod::alt, "Backquote"}},
                    valid_case{"punctuation_quote", "Alt+'", {mod::alt, "Quote"}}),
    [](const auto& test) { return std::string{test.param.label}; });

struct invalid_case {
    const char* label;
    std::string text;
};

void PrintTo(const invalid_case& c, std::ostream* out) {
    *out << c.label << ": \"" << c.text << '"';
}

class parses_invalid : public testing::TestWithParam<invalid_case> {};

TEST_P(parses_invalid, is_refused) {
    EXPECT_FALSE(parse_shortcut(GetParam().text).has_value());
    EXPECT_FALSE(is_valid_privacy_shortcut(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    shortcut, parses_invalid,
    testing::Values(invalid_case{"empty", ""}, invalid_case{"plus_alone", "+"}, invalid_case{"ends_with_plus", "Ctrl+"},
                    invalid_case{"starts_with_plus", "+P"}, invalid_case{"modifiers_only", "Ctrl+Alt"},
                    invalid_case{"modifier_alone", "Shift"}, invalid_case{"modifier_after_key", "P+Ctrl"},
                    invalid_case{"two_keys", "Ctrl+P+Q"}, invalid_case{"double_plus", "Ctrl++P"},
                    invalid_case{"blank_part", "Ctrl+ +P"}, invalid_case{"unknown_modifier", "Hyper+P"},
                    invalid_case{"unknown_key", "Ctrl+Banana"}, invalid_case{"shifted_character", "Ctrl+!"},
                    invalid_case{"non_ascii_key", "Ctrl+\xC3\xA4"},
                    invalid_case{"modifier_key_as_key", "Ctrl+ShiftLeft"},
                    // Without a "+" nothing is trimmed.
                    invalid_case{"key_alone_with_space", " F5"}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST(is_valid_privacy_shortcut, limit_is_64_bytes_even_when_the_text_parses) {
    const std::string head = "Ctrl+Alt+";
    const std::string at_limit = head + std::string(64 - head.size() - 1, ' ') + "P";
    const std::string over_limit = head + std::string(64 - head.size(), ' ') + "P";
    ASSERT_EQ(at_limit.size(), 64U);
    ASSERT_EQ(over_limit.size(), 65U);
    EXPECT_TRUE(parse_shortcut(over_limit).has_value());
    EXPECT_TRUE(is_valid_privacy_shortcut(at_limit));
    EXPECT_FALSE(is_valid_privacy_shortcut(over_limit));
}

TEST(shortcut_key_codes, every_code_parses_to_itself) {
    for (const auto code : shortcut_key_codes()) {
        const auto parsed = parse_shortcut(std::string{"Ctrl+"} + std::string{code});
        ASSERT_TRUE(parsed.has_value()) << code;
        EXPECT_EQ(parsed->code, code);
    }
}

} // namespace
} // namespace tovi
