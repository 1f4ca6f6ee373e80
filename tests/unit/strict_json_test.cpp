#include "base/strict_json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovi {
namespace {

std::string describe(const strict_value& value) {
    struct visitor {
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return "signed " + std::to_string(i); }
        std::string operator()(std::uint64_t u) const { return "unsigned " + std::to_string(u); }
        std::string operator()(const json_fraction& f) const {
            std::array<char, 32> nearest{};
            const auto end = std::to_chars(nearest.data(), nearest.data() + nearest.size(), f.nearest).ptr;
            return "fraction " + std::string(f.text) + " = " + std::string(nearest.data(), end);
        }
        std::string operator()(const std::string& s) const { return "string " + s; }
        std::string operator()(json_container c) const { return c == json_container::object ? "object" : "array"; }
    };
    return std::visit(visitor{}, value);
}

// Writes down what it is handed, and refuses on cue: the top-level value `false`, the key "bad",
// the string "no", and at the end a top-level array that held a string "late".
class recording_record final : public strict_record {
public:
    std::vector<std::string> log;

    result<> top(const strict_value& value) override {
        log.push_back("top " + describe(value));
        if (value == strict_value{false}) return fail("top refused");
        m_array = value == strict_value{json_container::array};
        return {};
    }
    result<strict_member> key(std::string_view name) override {
        log.push_back("key " + std::string(name));
        if (name == "bad") return fail("key refused");
        return name.starts_with("skip") ? strict_member::skip : strict_member::read;
    }
    result<> value(strict_value value) override {
        log.push_back(describe(value));
        if (value == strict_value{std::string("no")}) return fail("value refused");
        m_late = m_late || value == strict_value{std::string("late")};
        return {};
    }
    result<> finish() override {
        log.emplace_back("finish");
        if (m_array && m_late) return fail("finish refused");
        return {};
    }

private:
    bool m_array = false;
    bool m_late = false;
};

struct reading_case {
    const char* label;
    std::string text;
    std::vector<std::string> log;
    std::optional<strict_json_error> error; // none: read
};

void PrintTo(const reading_case& c, std::ostream* out) {
    *out << c.label;
}

std::string case_name(std::string_view label) {
    std::string name;
    for (const char c : label) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

strict_json_error refused(const char* text) {
    return {strict_json_fault::refused, text};
}

const strict_json_error malformed{strict_json_fault::malformed, {}};

class strict_json_reading : public testing::TestWithParam<reading_case> {};

TEST_P(strict_json_reading, hands_over_in_order_and_stops_at_the_first_fault) {
    const auto& c = GetParam();
    recording_record record;
    const auto read = read_strict_json(c.text, record);
    EXPECT_EQ(record.log, c.log);
    ASSERT_EQ(read.has_value(), !c.error.has_value()) << (read ? "" : read.error().text);
    if (c.error) {
        EXPECT_EQ(read.error().fault, c.error->fault);
        EXPECT_EQ(read.error().text, c.error->text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, strict_json_reading,
    testing::Values(
        reading_case{"every kind of value as written",
                     R"({"n":null,"t":true,"u":7,"s":-7,"z":-0,"f":1.0,"e":1e2,"str":"a\u00e9\n"})",
                     {"top object", "key n", "null", "key t", "true", "key u", "unsigned 7", "key s", "signed -7",
                      "key z", "signed 0", "key f", "fraction 1.0 = 1", "key e", "fraction 1e2 = 100", "key str",
                      "string a\xC3\xA9\n", "finish"},
                     std::nullopt},
        reading_case{"integers at the edges of 64 bits",
                     R"({"a":18446744073709551615,"b":18446744073709551616,"c":-9223372036854775808,)"
                     R"("d":-9223372036854775809})",
                     {"top object", "key a", "unsigned 18446744073709551615", "key b",
                      "fraction 18446744073709551616 = 18446744073709551616", "key c", "signed -9223372036854775808",
                      "key d", "fraction -9223372036854775809 = -9223372036854775808", "finish"},
                     std::nullopt},
        reading_case{"a skipped member's value is not seen and its key may repeat",
                     R"({"skip":[1,{"a":1,"a":2}],"skip":"no","k":1})",
                     {"top object", "key skip", "key skip", "key k", "unsigned 1", "finish"},
                     std::nullopt},
        reading_case{"a container read is passed over, keys inside it too",
                     R"({"k":{"bad":"no","k":1},"j":[1,"no"]})",
                     {"top object", "key k", "object", "key j", "array", "finish"},
                     std::nullopt},
        reading_case{"top-level array elements in order",
                     R"([1,"a",[2,"no"],{"bad":1},-4])",
                     {"top array", "unsigned 1", "string a", "array", "object", "signed -4", "finish"},
                     std::nullopt},
        reading_case{"a top-level scalar", R"("s")", {"top string s", "finish"}, std::nullopt},
        reading_case{"white space around", " \t\r\n{}\n ", {"top object", "finish"}, std::nullopt},
        reading_case{"a byte-order mark is skipped", "\xEF\xBB\xBF{}", {"top object", "finish"}, std::nullopt},
        reading_case{"a key read twice",
                     R"({"k":1,"k":1})",
                     {"top object", "key k", "unsigned 1", "key k"},
                     strict_json_error{strict_json_fault::duplicate_key, "k"}},
        reading_case{"a key read twice, once escaped",
                     R"({"k":1,"\u006b":2})",
                     {"top object", "key k", "unsigned 1", "key k"},
                     strict_json_error{strict_json_fault::duplicate_key, "k"}},
        reading_case{"a refused key before a malformed rest",
                     R"({"k":1,"bad":[)",
                     {"top object", "key k", "unsigned 1", "key bad"},
                     refused("key refused")},
        reading_case{"a refused value ends the reading",
                     R"({"k":"no","bad":1})",
                     {"top object", "key k", "string no"},
                     refused("value refused")},
        reading_case{"a refused top-level value", "false", {"top false"}, refused("top refused")},
        reading_case{
            "a refused finish", R"(["late"])", {"top array", "string late", "finish"}, refused("finish refused")},
        reading_case{"malformed after a good start", R"({"k":1,)", {"top object", "key k", "unsigned 1"}, malformed},
        reading_case{"text after the value", R"({} x)", {"top object"}, malformed},
        reading_case{"a second value", R"({}{})", {"top object"}, malformed},
        reading_case{"a comment", "{} // note", {"top object"}, malformed},
        reading_case{"empty text", "", {}, malformed},
        reading_case{"ill-formed UTF-8 in a string", "[\"\xC3\x28\"]", {"top array"}, malformed},
        reading_case{"a lone surrogate escape", R"(["\ud800"])", {"top array"}, malformed},
        reading_case{"a NUL byte after the value",
                     std::string("{}\0junk", 7),
                     {},
                     strict_json_error{strict_json_fault::nul_byte, {}}},
        reading_case{"a NUL byte inside a string",
                     std::string("[\"a\0\"]", 6),
                     {},
                     strict_json_error{strict_json_fault::nul_byte, {}}}),
    [](const auto& test) { return case_name(test.param.label); });

// Nesting is counted, not recursed into, in the library's parser and in the reader alike.
TEST(strict_json_nesting, deep_containers_are_passed_over_without_recursion) {
    constexpr std::size_t depth = 200000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    {
        recording_record record;
        EXPECT_TRUE(read_strict_json(R"({"skip":)" + nested + R"(,"k":1})", record));
        EXPECT_EQ(record.log, (std::vector<std::string>{"top object", "key skip", "key k", "unsigned 1", "finish"}));
    }
    {
        recording_record record;
        EXPECT_TRUE(read_strict_json(nested, record));
        EXPECT_EQ(record.log, (std::vector<std::string>{"top array", "array", "finish"}));
    }
}

} // namespace
} // namespace tovi
