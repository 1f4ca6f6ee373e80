#include "system_key_names.hpp"
#include "win32/key_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace hookwise {

void PrintTo(Key key, std::ostream* out) {
    *out << key_name(key);
}

void PrintTo(const KeyId& key, std::ostream* out) {
    if (const auto* known = std::get_if<Key>(&key)) {
        *out << key_name(*known);
    } else {
        *out << "OtherKey(0x" << std::hex << std::get<OtherKey>(key).code << ")";
    }
}

namespace {

struct virtual_key_case {
    const char* label;
    std::uint32_t virtual_key;
    std::uint32_t scan_code;
    bool extended;
    KeyId expected;
};

void PrintTo(const virtual_key_case& c, std::ostream* out) {
    *out << c.label;
}

constexpr std::uint32_t left_shift_scan = 0x2A;
constexpr std::uint32_t right_shift_scan = 0x36;

const virtual_key_case cases[] = {
    {"generic Shift with the right Shift's scan code", 0x10, right_shift_scan, false, Key::ShiftRight},
    {"generic Shift with the left Shift's scan code", 0x10, left_shift_scan, false, Key::ShiftLeft},
    {"generic Shift ignores the extended flag", 0x10, left_shift_scan, true, Key::ShiftLeft},
    {"generic Control, extended", 0x11, 0x1D, true, Key::ControlRight},
    {"generic Control, not extended", 0x11, 0x1D, false, Key::ControlLeft},
    {"generic Alt (AltGr), extended", 0x12, 0x38, true, Key::AltRight},
    {"generic Alt, not extended", 0x12, 0x38, false, Key::AltLeft},
    {"sided Shift ignores the scan code", 0xA0, right_shift_scan, false, Key::ShiftLeft},
    {"sided Control ignores the extended flag", 0xA3, 0x1D, false, Key::ControlRight},
    {"below the table", 0x07, 0, false, OtherKey{0x07}},
    {"first code of the table", 0x08, 0x0E, false, Key::Backspace},
    {"Clear without the keypad's scan code is a gap", 0x0C, 0, false, OtherKey{0x0C}},
    {"keypad 5 with NumLock off sends Clear", 0x0C, 0x4C, false, Key::Numpad5},
    {"keypad 7 with NumLock off sends Home", 0x24, 0x47, false, Key::Numpad7},
    {"keypad 0 with NumLock off sends Insert", 0x2D, 0x52, false, Key::Numpad0},
    {"keypad decimal with NumLock off sends Delete", 0x2E, 0x53, false, Key::NumpadDecimal},
    {"Home of the navigation block is extended", 0x24, 0x47, true, Key::Home},
    {"Left of the navigation block is extended", 0x25, 0x4B, true, Key::ArrowLeft},
    {"Home sent by a program without a scan code", 0x24, 0, false, Key::Home},
    {"Home with another key's scan code", 0x24, 0x48, false, Key::Home},
    {"keypad Enter reports Enter", 0x0D, 0x1C, true, Key::Enter},
    {"Digit0", 0x30, 0x0B, false, Key::Digit0},
    {"Digit9", 0x39, 0x0A, false, Key::Digit9},
    {"KeyA", 0x41, 0x1E, false, Key::KeyA},
    {"KeyZ", 0x5A, 0x2C, false, Key::KeyZ},
    {"Numpad0", 0x60, 0x52, false, Key::Numpad0},
    {"Numpad9", 0x69, 0x49, false, Key::Numpad9},
    {"keypad separator is a gap", 0x6C, 0, false, OtherKey{0x6C}},
    {"NumpadDivide", 0x6F, 0x35, true, Key::NumpadDivide},
    {"F1", 0x70, 0x3B, false, Key::F1},
    {"F24", 0x87, 0x76, false, Key::F24},
    {"after F24", 0x88, 0, false, OtherKey{0x88}},
    {"Quote", 0xDE, 0x28, false, Key::Quote},
    {"last code of the table", 0xE2, 0x56, false, Key::IntlBackslash},
    {"just past the table", 0xE3, 0, false, OtherKey{0xE3}},
    {"0xFF", 0xFF, 0, false, OtherKey{0xFF}},
    {"far beyond a byte", 0x1'0041, 0x1E, false, OtherKey{0x1'0041}},
};

class virtual_key_table : public testing::TestWithParam<virtual_key_case> {};

TEST_P(virtual_key_table, maps_the_code_to_its_key) {
    const auto& c = GetParam();
    EXPECT_EQ(detail::key_from_virtual_key(c.virtual_key, c.scan_code, c.extended), c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, virtual_key_table, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<virtual_key_case>& param_info) {
                             std::string name;
                             for (const char* p = param_info.param.label; *p != '\0'; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

#ifdef _WIN32
// Every entry against winuser.h's own names; the generic Shift, Control and Alt are told apart by
// the cases above.
TEST(virtual_key_table, names_every_virtual_key_as_windows_does) {
    for (std::size_t index = 0; index < key_count; ++index) {
        const auto key = static_cast<Key>(index);
        const std::string name = test::virtual_key_name_of(key_name(key));
        const auto virtual_key = test::virtual_key_named(name);
        ASSERT_TRUE(virtual_key) << key_name(key) << ": winuser.h has no " << name;
        EXPECT_EQ(detail::key_from_virtual_key(*virtual_key, 0, false), KeyId{key}) << name;
    }
    for (std::uint32_t virtual_key = 0; virtual_key <= 0xFF; ++virtual_key) {
        const KeyId id = detail::key_from_virtual_key(virtual_key, 0, false);
        const auto* key = std::get_if<Key>(&id);
        if (key == nullptr || (virtual_key >= VK_SHIFT && virtual_key <= VK_MENU)) {
            continue;
        }
        const std::string name = test::virtual_key_name_of(key_name(*key));
        EXPECT_EQ(test::virtual_key_named(name), virtual_key)
            << "virtual key 0x" << std::hex << virtual_key << " is named " << key_name(*key) << ", Windows' " << name;
    }
}
#endif

} // namespace
} // namespace hookwise
