// What capture does on Windows alone: the system's own auto-repeat passes through as presses,
// generic modifier codes from other programs' input still name a side, text sent as characters
// is never reported as them, the Linux mechanisms cannot be chosen, and the cursor is read in
// physical pixels. The behaviour every backend shares is in hooks_test.cpp.

#include "hooks.hpp"
#include "injector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace hookwise::test {
namespace {

class win32_hooks : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(inject.error().empty()) << inject.error();
        auto handle = start_hooks(events.callback());
        ASSERT_TRUE(handle.has_value()) << handle.error();
        m_handle.emplace(std::move(*handle));
    }
    void TearDown() override { m_handle.reset(); }

    injector inject;
    recorder events;

private:
    std::optional<HookHandle> m_handle;
};

TEST_F(win32_hooks, a_held_key_reports_each_repeat_as_a_press_and_releases_once) {
    // The system repeats a held key as further key-downs without a key-up in between.
    for (int n = 0; n < 4; ++n) {
        inject.key(keys::a, true);
    }
    inject.key(keys::a, false);

    const auto got = events.take(5);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(presses_of(got, Key::KeyA), 4u);
    EXPECT_EQ(got.back().kind, HookEventKind::KeyRelease);
    EXPECT_EQ(got.back().key, KeyId{Key::KeyA});
}

struct generic_modifier_case {
    const char* label;
    std::uint16_t virtual_key;
    std::uint16_t scan_code;
    bool extended;
    Key expected;
};

// Programs that inject input often send the generic codes, which name no side.
const generic_modifier_case generic_modifiers[] = {
    {"Shift with the left Shift's scan code", VK_SHIFT, 0x2A, false, Key::ShiftLeft},
    {"Shift with the right Shift's scan code", VK_SHIFT, 0x36, false, Key::ShiftRight},
    {"Control", VK_CONTROL, 0x1D, false, Key::ControlLeft},
    {"Control, extended", VK_CONTROL, 0x1D, true, Key::ControlRight},
    {"Alt", VK_MENU, 0x38, false, Key::AltLeft},
    {"Alt, extended (AltGr)", VK_MENU, 0x38, true, Key::AltRight},
};

TEST_F(win32_hooks, generic_modifier_codes_name_the_side_their_scan_code_or_flag_tells) {
    for (const auto& c : generic_modifiers) {
        SCOPED_TRACE(c.label);
        const DWORD extended = c.extended ? KEYEVENTF_EXTENDEDKEY : 0;
        inject.send_key(c.virtual_key, c.scan_code, extended);
        inject.send_key(c.virtual_key, c.scan_code, extended | KEYEVENTF_KEYUP);
        const auto got = events.take(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, HookEventKind::KeyPress);
        EXPECT_EQ(got[0].key, KeyId{c.expected});
        EXPECT_EQ(got[1].kind, HookEventKind::KeyRelease);
        EXPECT_EQ(got[1].key, KeyId{c.expected});
    }
}

TEST_F(win32_hooks, text_sent_as_characters_is_reported_without_them) {
    // On-screen keyboards and password managers send text as characters: the hook then sees a
    // packet key whose scan code field holds the character itself.
    for (const wchar_t character : {L'p', L'\u00e9'}) {
        inject.send_key(0, static_cast<std::uint16_t>(character), KEYEVENTF_UNICODE);
        inject.send_key(0, static_cast<std::uint16_t>(character), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
    }
    const auto got = events.take(4);
    ASSERT_EQ(got.size(), 4u);
    for (const auto& event : got) {
        EXPECT_EQ(event.key, KeyId{OtherKey{VK_PACKET}});
    }
}

TEST(win32_backends, the_linux_mechanisms_cannot_be_chosen_and_start_nothing) {
    recorder events;
    auto callback = events.callback();
    for (const auto backend : {Backend::XInput2, Backend::Evdev}) {
        auto handle = start_hooks(callback, backend);
        ASSERT_FALSE(handle.has_value());
        EXPECT_EQ(handle.error().kind, StartError::Kind::Failed);
        EXPECT_EQ(callback.use_count(), 1);
        EXPECT_FALSE(cursor_sampler::open(backend).has_value());
    }
}

TEST(win32_cursor, the_sampler_reads_where_the_cursor_was_put) {
    // Wine drops a cursor move made before the process first touches the desktop.
    GetDesktopWindow();
    auto sampler = cursor_sampler::open();
    ASSERT_TRUE(sampler.has_value()) << sampler.error();
    for (const auto& [x, y] : {std::pair{123, 45}, std::pair{321, 54}}) {
        ASSERT_TRUE(SetCursorPos(x, y));
        const auto position = sampler->position();
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(position->x, static_cast<double>(x));
        EXPECT_EQ(position->y, static_cast<double>(y));
    }
}

} // namespace
} // namespace hookwise::test
