#include "settings/preferences.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace tovi {
namespace {

Preferences defaults_with(auto change) {
    Preferences p;
    change(p);
    return p;
}

struct read_case {
    const char* label;
    std::string json;
    Preferences expected;
};

void PrintTo(const read_case& c, std::ostream* out) {
    *out << c.label << ": " << c.json;
}

class reads_valid : public testing::TestWithParam<read_case> {};

TEST_P(reads_valid, yields_the_normalised_record) {
    const auto& c = GetParam();
    const auto read = read_preferences(c.json);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    preferences, reads_valid,
    testing::Values(
        read_case{"empty_object_is_defaults", "{}", Preferences{}},
        read_case{"white_space_around", " \t\r\n{ }\r\n\t ", Preferences{}},
        read_case{"out_of_range_values_clamped", R"({"scale":5,"sleepMinutes":0,"coat":9})",
                  defaults_with([](Preferences& p) {
                      p.scale = 1.6F;
                      p.sleep_minutes = 1;
                      p.coat = 5;
                  })},
        read_case{"largest_integers_clamped", R"({"coat":255,"sleepMinutes":4294967295})",
                  defaults_with([](Preferences& p) {
                      p.coat = 5;
                      p.sleep_minutes = 120;
                  })},
        read_case{
            "every_field_set",
            R"({"privacyMode":true,"showKeyboard":false,"showMouse":false,"highlightConsent":true,)"
            R"("noticeSeen":true,"privacyShortcut":"Ctrl+Shift+F5","coat":3,"coatId":"calico",)"
            R"("scale":0.85,"sleepMinutes":30,"language":"zh-Hant","leftHandedMouse":true})",
            Preferences{true, false, false, true, true, "Ctrl+Shift+F5", 3, "calico", 0.85F, 30, "zh-Hant", true}},
        // Written before the stand-down existed: the twelve keys and no more.
        read_case{"older_file_without_hide_for_full_screen_reads_it_on",
                  R"({"privacyMode":false,"showKeyboard":true,"showMouse":true,"highlightConsent":false,)"
                  R"("noticeSeen":true,"privacyShortcut":"CommandOrControl+Alt+P","coat":0,"coatId":"tuxedo",)"
                  R"("scale":1.0,"sleepMinutes":5,"language":"en","leftHandedMouse":false})",
                  defaults_with([](Preferences& p) {
                      p.notice_seen = true;
                      p.language = "en";
                      p.hide_for_full_screen = true;
                  })},
        read_case{"hide_for_full_screen_off", R"({"hideForFullScreen":false})",
                  defaults_with([](Preferences& p) { p.hide_for_full_screen = false; })},
        read_case{"key_order_free", R"({"leftHandedMouse":true,"privacyMode":true})", defaults_with([](Preferences& p) {
                      p.left_handed_mouse = true;
                      p.privacy_mode = true;
                  })},
        read_case{"input_reader", R"({"inputReader":true})",
                  defaults_with([](Preferences& p) { p.input_reader = true; })},
        read_case{"scale_integer", R"({"scale":1})", Preferences{}},
        read_case{"scale_exponent", R"({"scale":12e-1})", defaults_with([](Preferences& p) { p.scale = 1.2F; })},
        read_case{"scale_negative_clamped", R"({"scale":-3})", defaults_with([](Preferences& p) { p.scale = 0.6F; })},
        read_case{"scale_beyond_float_is_infinite_so_default", R"({"scale":1e50})", Preferences{}},
        read_case{"scale_below_float_is_zero_so_minimum", R"({"scale":1e-50})",
                  defaults_with([](Preferences& p) { p.scale = 0.6F; })},
        // 1.00000006 lies between two floats; rounding through double first would pick the wrong one.
        read_case{"scale_rounds_once_to_nearest_float", R"({"scale":1.0000000596046448})",
                  defaults_with([](Preferences& p) { p.scale = std::nextafter(1.0F, 2.0F); })},
        read_case{"coat_id_24_characters_kept", R"({"coatId":"abcdefghijklmnopqrstu-9X"})",
                  defaults_with([](Preferences& p) { p.coat_id = "abcdefghijklmnopqrstu-9X"; })},
        read_case{"coat_id_25_characters_replaced", R"({"coatId":"abcdefghijklmnopqrstu-9XY"})", Preferences{}},
        read_case{"coat_id_underscore_replaced", R"({"coatId":"my_coat"})", Preferences{}},
        read_case{"coat_id_space_replaced", R"({"coatId":"my coat"})", Preferences{}},
        read_case{"coat_id_non_ascii_replaced", R"({"coatId":"caf\u00e9"})", Preferences{}},
        read_case{"language_empty_replaced", R"({"language":""})", Preferences{}},
        read_case{"language_12_characters_kept", R"({"language":"abcdefghijkl"})",
                  defaults_with([](Preferences& p) { p.language = "abcdefghijkl"; })},
        read_case{"language_13_characters_replaced", R"({"language":"abcdefghijklm"})", Preferences{}},
        read_case{"shortcut_not_validated_when_read", R"({"privacyShortcut":"Ctrl+"})",
                  defaults_with([](Preferences& p) { p.privacy_shortcut = "Ctrl+"; })},
        read_case{"escaped_text", R"({"privacyShortcut":"\u4e2d\"\\\n"})",
                  defaults_with([](Preferences& p) { p.privacy_shortcut = "\xE4\xB8\xAD\"\\\n"; })}),
    [](const auto& test) { return std::string{test.param.label}; });

struct invalid_case {
    const char* label;
    std::string json;
};

void PrintTo(const invalid_case& c, std::ostream* out) {
    *out << c.label << ": " << c.json;
}

class reads_invalid : public testing::TestWithParam<invalid_case> {};

TEST_P(reads_invalid, rejects_the_whole_record) {
    const auto read = read_preferences(GetParam().json);
    EXPECT_FALSE(read.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    preferences, reads_invalid,
    testing::Values(
        invalid_case{"unknown_key", R"({"privacyMode":true,"theme":"dark"})"},
        invalid_case{"key_in_other_case", R"({"PrivacyMode":true})"},
        invalid_case{"repeated_key", R"({"coat":1,"coat":1})"},
        invalid_case{"string_for_boolean", R"({"showMouse":"true"})"},
        invalid_case{"number_for_boolean", R"({"showMouse":1})"},
        invalid_case{"null_boolean", R"({"privacyMode":null})"}, invalid_case{"null_text", R"({"language":null})"},
        invalid_case{"null_scale", R"({"scale":null})"}, invalid_case{"string_scale", R"({"scale":"1.0"})"},
        invalid_case{"boolean_for_text", R"({"coatId":true})"}, invalid_case{"array_value", R"({"language":["en"]})"},
        invalid_case{"object_value", R"({"language":{}})"}, invalid_case{"coat_fraction", R"({"coat":2.5})"},
        invalid_case{"coat_whole_fraction", R"({"coat":2.0})"}, invalid_case{"coat_exponent", R"({"coat":2e0})"},
        invalid_case{"coat_negative", R"({"coat":-1})"}, invalid_case{"coat_negative_zero", R"({"coat":-0})"},
        invalid_case{"coat_over_255", R"({"coat":256})"}, invalid_case{"sleep_negative", R"({"sleepMinutes":-5})"},
        invalid_case{"sleep_over_32_bits", R"({"sleepMinutes":4294967296})"},
        invalid_case{"sleep_exponent", R"({"sleepMinutes":1E1})"}, invalid_case{"top_level_array", R"([{}])"},
        invalid_case{"top_level_number", "5"}, invalid_case{"top_level_null", "null"}, invalid_case{"empty_input", ""},
        invalid_case{"truncated", R"({"coat":1)"}, invalid_case{"trailing_comma", R"({"coat":1,})"},
        invalid_case{"trailing_text", R"({} x)"}, invalid_case{"second_object", R"({}{})"},
        invalid_case{"trailing_nul", std::string{"{}\0", 3}}, invalid_case{"byte_order_mark", "\xEF\xBB\xBF{}"},
        invalid_case{"comment", "{} // note"}, invalid_case{"ill_formed_utf8", "{\"language\":\"\xC3\x28\"}"},
        invalid_case{"raw_control_character", "{\"language\":\"a\tb\"}"},
        invalid_case{"lone_surrogate_escape", R"({"language":"\ud800"})"},
        invalid_case{"string_for_hide_for_full_screen", R"({"hideForFullScreen":"false"})"},
        invalid_case{"repeated_hide_for_full_screen", R"({"hideForFullScreen":true,"hideForFullScreen":false})"}),
    [](const auto& test) { return std::string{test.param.label}; });

struct refusal_case {
    const char* label;
    std::string json;
    const char* error;
};

void PrintTo(const refusal_case& c, std::ostream* out) {
    *out << c.label << ": " << c.json;
}

class reads_invalid_reason : public testing::TestWithParam<refusal_case> {};

// The page shows these texts; where a record breaks several rules, the first in the text is named.
TEST_P(reads_invalid_reason, names_the_first_fault) {
    const auto read = read_preferences(GetParam().json);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), std::string{"invalid preferences: "} + GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    preferences, reads_invalid_reason,
    testing::Values(refusal_case{"malformed", R"({"coat":1)", "malformed JSON"},
                    refusal_case{"byte_order_mark_before_nul", std::string{"\xEF\xBB\xBF{}\0", 6}, "byte-order mark"},
                    refusal_case{"nul_after_the_object", std::string{"{}\0", 3}, "NUL byte"},
                    refusal_case{"unknown_key", R"({"theme":1})", "unknown field"},
                    refusal_case{"unknown_key_before_a_malformed_rest", R"({"theme":[)", "unknown field"},
                    refusal_case{"repeated_key", R"({"coat":1,"coat":1})", "duplicate field"},
                    refusal_case{"bad_value_before_its_repetition", R"({"coat":1.5,"coat":2})", "not an integer"},
                    refusal_case{"top_level_number", "5", "not an object"},
                    refusal_case{"top_level_string", R"("{}")", "not an object"},
                    refusal_case{"top_level_null", "null", "wrong type"},
                    refusal_case{"top_level_array", "[]", "wrong type"},
                    refusal_case{"object_value", R"({"language":{}})", "wrong type"},
                    refusal_case{"number_for_text", R"({"language":1})", "wrong type"},
                    refusal_case{"coat_negative_zero", R"({"coat":-0})", "negative number"},
                    refusal_case{"sleep_exponent", R"({"sleepMinutes":1E1})", "not an integer"},
                    refusal_case{"coat_beyond_64_bits", R"({"coat":18446744073709551616})", "not an integer"},
                    refusal_case{"coat_over_255", R"({"coat":256})", "number out of range"},
                    refusal_case{"sleep_over_32_bits", R"({"sleepMinutes":4294967296})", "number out of range"},
                    refusal_case{"negative_for_boolean", R"({"showMouse":-1})", "wrong type"}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST(normalize_preferences, repairs_non_finite_scale_and_leaves_other_fields) {
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        auto p = defaults_with([&](Preferences& q) {
            q.scale = bad;
            q.privacy_shortcut = "not a shortcut";
            q.privacy_mode = true;
        });
        const auto n = normalize_preferences(p);
        EXPECT_EQ(n.scale, 1.0F);
        EXPECT_EQ(n.privacy_shortcut, "not a shortcut");
        EXPECT_TRUE(n.privacy_mode);
    }
    // The bounds are the float nearest to 0.6 and 1.6, not the doubles.
    EXPECT_EQ(normalize_preferences(defaults_with([](Preferences& p) { p.scale = 0.1F; })).scale, 0.6F);
    EXPECT_EQ(normalize_preferences(defaults_with([](Preferences& p) { p.scale = 99.0F; })).scale, 1.6F);
}

TEST(write_preferences, file_form_byte_for_byte) {
    EXPECT_EQ(write_preferences_pretty(Preferences{}), "{\n"
                                                       "  \"privacyMode\": false,\n"
                                                       "  \"showKeyboard\": true,\n"
                                                       "  \"showMouse\": true,\n"
                                                       "  \"highlightConsent\": false,\n"
                                                       "  \"noticeSeen\": false,\n"
                                                       "  \"privacyShortcut\": \"CommandOrControl+Alt+P\",\n"
                                                       "  \"coat\": 0,\n"
                                                       "  \"coatId\": \"tuxedo\",\n"
                                                       "  \"scale\": 1.0,\n"
                                                       "  \"sleepMinutes\": 5,\n"
                                                       "  \"language\": \"auto\",\n"
                                                       "  \"leftHandedMouse\": false,\n"
                                                       "  \"hideForFullScreen\": true,\n"
                                                       "  \"inputReader\": false\n"
                                                       "}");
}

TEST(write_preferences, compact_form_with_non_ascii_and_escapes) {
    const auto p = defaults_with([](Preferences& q) {
        q.privacy_mode = true;
        q.privacy_shortcut = "Strg+\xC3\x84\"\\\x01";
        q.scale = 0.85F;
        q.sleep_minutes = 120;
    });
    EXPECT_EQ(write_preferences_compact(p),
              R"({"privacyMode":true,"showKeyboard":true,"showMouse":true,"highlightConsent":false,)"
              "\"noticeSeen\":false,\"privacyShortcut\":\"Strg+\xC3\x84\\\"\\\\\\u0001\",\"coat\":0,"
              R"("coatId":"tuxedo","scale":0.85,"sleepMinutes":120,"language":"auto","leftHandedMouse":false,)"
              R"("hideForFullScreen":true,"inputReader":false})");
}

TEST(write_preferences, both_forms_read_back_as_the_same_record) {
    const Preferences p{true,       false, true,    true, false, "cmdorctrl + \xE2\x8C\x98 + p\t", 4, "calico-2",
                        1.2345678F, 77,    "pt-BR", true, false};
    for (const auto& text : {write_preferences_pretty(p), write_preferences_compact(p)}) {
        const auto back = read_preferences(text);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, p);
    }
}

TEST(preferences_to_json, events_carry_the_scale_as_the_file_does) {
    // Built field by field, a float scale went out as its nearest double (0.8500000238418579)
    // while the file said 0.85: one writer for both keeps them saying the same.
    for (const float scale : {0.7F, 0.85F, 1.15F, 1.3F}) {
        const auto p = defaults_with([scale](Preferences& q) { q.scale = scale; });
        EXPECT_EQ(preferences_to_json(p).dump(), write_preferences_compact(p));
        EXPECT_EQ(preferences_to_json(p).at("scale").dump(), format_scale(scale));
    }
}

TEST(format_scale, shortest_text_with_a_decimal_place) {
    EXPECT_EQ(format_scale(1.0F), "1.0");
    EXPECT_EQ(format_scale(0.85F), "0.85");
    EXPECT_EQ(format_scale(0.6F), "0.6");
    EXPECT_EQ(format_scale(1.6F), "1.6");
    EXPECT_EQ(format_scale(1.5F), "1.5");
    EXPECT_EQ(format_scale(std::nextafter(1.0F, 2.0F)), "1.0000001");
}

TEST(format_scale, every_text_reads_back_as_the_same_float) {
    std::mt19937 random{7};
    std::uniform_real_distribution<float> in_range{0.6F, 1.6F};
    for (int i = 0; i < 20000; ++i) {
        const float value = in_range(random);
        const auto text = format_scale(value);
        float back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(back, value) << text;
        ASSERT_NE(text.find('.'), std::string::npos) << text;
        ASSERT_EQ(text.find('e'), std::string::npos) << text;
    }
}

} // namespace
} // namespace tovi
