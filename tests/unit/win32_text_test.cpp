#include "win32/text.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tovi::detail {
namespace {

struct utf16_case {
    const char* label;
    std::string utf8;
    std::u16string utf16;
};

void PrintTo(const utf16_case& c, std::ostream* out) {
    *out << c.label;
}

class utf16 : public testing::TestWithParam<utf16_case> {};

TEST_P(utf16, is_the_same_text) {
    EXPECT_EQ(utf16_of(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(win32_text, utf16,
                         testing::Values(utf16_case{"ascii", "Tovi", u"Tovi"}, utf16_case{"empty", "", u""},
                                         utf16_case{"two_byte", "caf\xC3\xA9", u"caf\u00E9"},
                                         utf16_case{"three_byte", "\xE9\x9A\x90\xE7\xA7\x81", u"\u9690\u79C1"},
                                         utf16_case{"four_byte_becomes_a_pair", "\xF0\x9F\x90\xB1", u"\U0001F431"},
                                         utf16_case{"stray_continuation", "a\x80z", u"a\uFFFDz"},
                                         utf16_case{"cut_short", "a\xE9\x9A", u"a\uFFFD"},
                                         utf16_case{"overlong_slash", "\xC0\xAF", u"\uFFFD"},
                                         utf16_case{"encoded_surrogate", "\xED\xA0\x80", u"\uFFFD"},
                                         utf16_case{"past_unicode", "\xF4\x90\x80\x80", u"\uFFFD"}),
                         [](const auto& test) { return std::string{test.param.label}; });

TEST(win32_text, menu_labels_show_ampersands_as_themselves) {
    EXPECT_EQ(menu_label_of("Tom & Jerry"), u"Tom && Jerry");
    EXPECT_EQ(menu_label_of("&&"), u"&&&&");
    EXPECT_EQ(menu_label_of("\xE8\xAE\xBE\xE7\xBD\xAE\xE2\x80\xA6"), u"\u8BBE\u7F6E\u2026");
}

struct fit_case {
    const char* label;
    std::string utf8;
    std::size_t capacity;
    std::u16string fitted;
};

void PrintTo(const fit_case& c, std::ostream* out) {
    *out << c.label;
}

class fitted : public testing::TestWithParam<fit_case> {};

TEST_P(fitted, leaves_room_for_the_terminator) {
    EXPECT_EQ(fitted_text_of(GetParam().utf8, GetParam().capacity), GetParam().fitted);
}

INSTANTIATE_TEST_SUITE_P(win32_text, fitted,
                         testing::Values(fit_case{"short_text_whole", "Tovi", 128, u"Tovi"},
                                         fit_case{"exactly_full", "abcd", 5, u"abcd"},
                                         fit_case{"one_over", "abcde", 5, u"abcd"},
                                         fit_case{"pair_not_split", "abc\xF0\x9F\x90\xB1", 5, u"abc"},
                                         fit_case{"pair_that_fits", "ab\xF0\x9F\x90\xB1", 5, u"ab\U0001F431"},
                                         fit_case{"no_room", "abc", 0, u""}),
                         [](const auto& test) { return std::string{test.param.label}; });

} // namespace
} // namespace tovi::detail
