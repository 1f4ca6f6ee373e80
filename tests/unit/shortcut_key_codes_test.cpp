// The shortcut keys' table of kernel key codes, which the X11 service grabs (8 higher): every
// entry against the kernel's own name for its code. A wrong code grabs a key the user never
// chose, and nothing else would show it but pressing that very key.

#include "system_key_names.hpp"

#include <gtest/gtest.h>

#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>

#include <array>
#include <string>
#include <string_view>

namespace tovi {
namespace {

struct table_entry {
    std::string_view code;
    int linux_key;
};

// clang-format off
constexpr auto table = std::to_array<table_entry>({
#define TOVI_SHORTCUT_KEY(code, linux_key, keysym, windows) {code, linux_key},
#include "base/shortcut_keys.inc"
#undef TOVI_SHORTCUT_KEY
});
// clang-format on

TEST(shortcut_key_codes, are_the_kernel_codes_of_the_keys_they_name) {
    for (const auto& entry : table) {
        const std::string expected = hookwise::test::evdev_name_of(entry.code);
        const char* actual = libevdev_event_code_get_name(EV_KEY, static_cast<unsigned>(entry.linux_key));
        EXPECT_EQ(libevdev_event_code_from_name(EV_KEY, expected.c_str()), entry.linux_key)
            << entry.code << " is given " << (actual != nullptr ? actual : "no key") << ", the kernel's " << expected;
    }
}

} // namespace
} // namespace tovi
