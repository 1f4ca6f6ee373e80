// Linux's key tables, every entry against the system's own names: the kernel's (libevdev) for
// the key codes raw X events and input devices carry, X's (xkbcommon) for the marks the layout
// rules read. A wrong entry names a key the user never pressed, and only a test that looked at
// that very key would notice otherwise.

#include "linux/layout.hpp"
#include "system_key_names.hpp"
#include "x11/key_table.hpp"
#include <hookwise/hookwise.hpp>

#include <gtest/gtest.h>

#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>

namespace hookwise {

void PrintTo(Key key, std::ostream* out) {
    *out << key_name(key);
}

namespace {

constexpr std::uint32_t x11_offset = 8;

std::string kernel_name(unsigned code) {
    const char* name = libevdev_event_code_get_name(EV_KEY, code);
    return name != nullptr ? name : "code " + std::to_string(code);
}

TEST(key_code_table, names_every_code_as_the_kernel_does) {
    std::array<bool, key_count> named{};
    for (unsigned code = 0; code + x11_offset < 256; ++code) {
        const KeyId id = detail::key_from_x11_keycode(code + x11_offset);
        const Key* key = std::get_if<Key>(&id);
        if (key == nullptr) {
            EXPECT_EQ(std::get<OtherKey>(id).code, code + x11_offset) << kernel_name(code);
            continue;
        }
        named.at(static_cast<std::size_t>(*key)) = true;
        // The keypad's Enter shares the main Enter's identity, as Windows reports it.
        const std::string expected = test::evdev_name_of(code == KEY_KPENTER ? "NumpadEnter" : key_name(*key));
        const int expected_code = libevdev_event_code_from_name(EV_KEY, expected.c_str());
        EXPECT_EQ(expected_code, static_cast<int>(code))
            << kernel_name(code) << " is named " << key_name(*key) << ", the kernel's " << expected;
    }
    for (std::size_t index = 0; index < key_count; ++index) {
        EXPECT_TRUE(named.at(index)) << "no key code is named " << key_name(static_cast<Key>(index));
    }
}

std::string x_name(xkb_keysym_t keysym) {
    std::array<char, 64> name{};
    return xkb_keysym_get_name(keysym, name.data(), name.size()) > 0 ? name.data() : "no keysym";
}

// The layout names a key after the mark it types; US marks are what the names describe.
TEST(key_typing, every_mark_a_us_key_types_unshifted_names_that_key) {
    for (std::size_t index = 0; index < key_count; ++index) {
        const auto key = static_cast<Key>(index);
        if (!detail::layout::follows_layout(key)) {
            continue;
        }
        const std::string name = test::keysym_name_of(key_name(key));
        const xkb_keysym_t mark = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        ASSERT_NE(mark, XKB_KEY_NoSymbol) << key_name(key) << ": X has no keysym " << name;
        // The key left of Z on ISO keyboards types "<", which no US key types unshifted.
        const std::optional<Key> expected = key == Key::IntlBackslash ? std::nullopt : std::optional{key};
        EXPECT_EQ(detail::layout::key_typing(mark, XKB_KEY_NoSymbol), expected)
            << key_name(key) << " types " << x_name(mark);
    }
    // No other mark names a key: a letter's capital names its letter.
    for (xkb_keysym_t mark = XKB_KEY_space; mark <= XKB_KEY_asciitilde; ++mark) {
        if (const auto key = detail::layout::key_typing(mark, XKB_KEY_NoSymbol)) {
            const std::string name = test::keysym_name_of(key_name(*key));
            EXPECT_EQ(xkb_keysym_to_lower(mark), xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE))
                << x_name(mark) << " names " << key_name(*key);
        }
    }
}

} // namespace
} // namespace hookwise
