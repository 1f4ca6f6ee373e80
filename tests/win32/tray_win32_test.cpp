#include "settings/preferences_store.hpp"
#include "tray/menu_labels.hpp"
#include "tray/tray_icon.hpp"
#include "win32/text.hpp"
#include "win32/tray_win32.hpp"
#include "win32_desktop.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <array>
#include <atomic>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tovi::detail {
namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;

// The six entries as the tray logic builds them, with its default labels and privacy mode on.
std::vector<menu_entry> six_entries() {
    const MenuLabels labels;
    return {
        {"toggle", labels.toggle, false, false},     {"privacy", labels.privacy, true, true},
        {"settings", labels.settings, false, false}, {"input-guide", labels.guide, false, false},
        {"debug", labels.debug, true, false},        {"quit", labels.quit, false, false},
    };
}

std::wstring wide(std::string_view utf8) {
    const std::u16string text = utf16_of(utf8);
    return {text.begin(), text.end()};
}

std::wstring label_at(HMENU menu, UINT position) {
    std::array<wchar_t, 128> text{};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STRING;
    item.dwTypeData = text.data();
    item.cch = static_cast<UINT>(text.size());
    if (GetMenuItemInfoW(menu, position, TRUE, &item) == FALSE) {
        return L"(none)";
    }
    return text.data();
}

bool checked_at(HMENU menu, UINT position) {
    return (GetMenuState(menu, position, MF_BYPOSITION) & MF_CHECKED) != 0;
}

// Whether the taskbar knows an icon of this window, asked as any program would: changing it
// succeeds only for an icon that is there.
bool taskbar_has_icon(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = win32_tray_host::icon_id;
    data.uFlags = NIF_TIP;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

tray_properties properties_with(const std::shared_ptr<menu>& entries) {
    tray_properties tray;
    tray.id = tray_id;
    tray.png = tray_icon_png();
    tray.tooltip = tooltip_privacy_on;
    tray.entries = entries;
    tray.menu_on_left_click = true;
    return tray;
}

class win32_tray : public testing::Test {
protected:
    void SetUp() override {
        GetDesktopWindow();
        host = std::make_unique<win32_tray_host>(ui);
        auto built = host->create_menu(six_entries(), [this](std::string_view id) { clicks.emplace_back(id); });
        ASSERT_TRUE(built) << built.error();
        entries = *built;
    }

    test::test_ui ui;
    std::unique_ptr<win32_tray_host> host;
    std::shared_ptr<menu> entries;
    std::vector<std::string> clicks;
};

TEST_F(win32_tray, the_menu_has_the_six_entries_with_their_marks) {
    const HMENU native = native_menu_of(*entries);
    ASSERT_NE(native, nullptr);
    ASSERT_EQ(GetMenuItemCount(native), 6);
    const MenuLabels labels;
    EXPECT_EQ(label_at(native, 0), wide(labels.toggle));
    EXPECT_EQ(label_at(native, 3), wide(labels.guide));
    EXPECT_EQ(label_at(native, 5), wide(labels.quit));
    EXPECT_TRUE(checked_at(native, 1)) << "privacy starts as the preference says";
    EXPECT_FALSE(checked_at(native, 4));
    EXPECT_FALSE(checked_at(native, 0));
}

TEST_F(win32_tray, labels_and_marks_change_from_any_thread) {
    const HMENU native = native_menu_of(*entries);
    // Another thread waits for the UI thread, which runs its message loop meanwhile.
    auto changed = std::async(std::launch::async, [&] {
        return entries->set_label("settings", "Settings & more") && entries->set_checked("debug", true) &&
               entries->set_checked("privacy", false);
    });
    ASSERT_TRUE(pump_until([&] { return changed.wait_for(0s) == std::future_status::ready; }));
    EXPECT_TRUE(changed.get());
    // The ampersand is shown, not taken for a mnemonic.
    EXPECT_EQ(label_at(native, 2), L"Settings && more");
    EXPECT_TRUE(checked_at(native, 4));
    EXPECT_FALSE(checked_at(native, 1));
}

TEST_F(win32_tray, refused_menu_changes_say_why) {
    struct failure_case {
        const char* label;
        std::function<result<>()> call;
        std::string error;
    };
    const HWND hidden = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ui.add_window("hidden", hidden);
    const std::vector<failure_case> cases{
        {"unknown_entry_label", [&] { return entries->set_label("nope", "x"); }, "no menu entry \"nope\""},
        {"unknown_entry_mark", [&] { return entries->set_checked("nope", true); }, "no check entry \"nope\""},
        {"plain_entry_mark", [&] { return entries->set_checked("quit", true); }, "no check entry \"quit\""},
        {"no_such_window", [&] { return entries->popup_at_pointer("pet"); }, "no window labelled \"pet\""},
        {"window_not_shown", [&] { return entries->popup_at_pointer("hidden"); }, "the window is not shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto outcome = c.call();
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error);
    }
    DestroyWindow(hidden);
}

TEST_F(win32_tray, the_icon_is_in_the_taskbar_until_removed) {
    ASSERT_TRUE(host->create_tray(properties_with(entries)));
    const HWND window = host->icon_window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(taskbar_has_icon(window));
    EXPECT_TRUE(host->set_tooltip(tray_id, tooltip_privacy_off));
    EXPECT_TRUE(taskbar_has_icon(window));
    EXPECT_TRUE(host->set_tooltip("another-tray", tooltip_privacy_on)) << "another id is ignored";

    const auto second = host->create_tray(properties_with(entries));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "the tray icon exists");

    // At exit, while the program's windows still exist.
    host->remove_tray();
    EXPECT_FALSE(taskbar_has_icon(window));
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_FALSE(taskbar_has_icon(window)) << "a restarted taskbar does not bring it back";
    EXPECT_TRUE(host->set_tooltip(tray_id, tooltip_privacy_off));
    EXPECT_FALSE(taskbar_has_icon(window));
}

TEST_F(win32_tray, the_icon_goes_with_the_host) {
    ASSERT_TRUE(host->create_tray(properties_with(entries)));
    const HWND window = host->icon_window();
    ASSERT_TRUE(taskbar_has_icon(window));
    host.reset();
    EXPECT_FALSE(taskbar_has_icon(window));
}

TEST_F(win32_tray, a_restarted_taskbar_gets_the_icon_again) {
    ASSERT_TRUE(host->create_tray(properties_with(entries)));
    const HWND window = host->icon_window();
    // What a taskbar that starts afresh knows: no icon at all.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = win32_tray_host::icon_id;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(taskbar_has_icon(window));

    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(taskbar_has_icon(window));
}

TEST_F(win32_tray, an_image_that_is_no_png_is_refused) {
    const std::array<std::uint8_t, 8> broken{0x89, 'P', 'N', 'G', 0, 0, 0, 0};
    auto tray = properties_with(entries);
    tray.png = broken;
    const auto refused = host->create_tray(tray);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the tray icon image cannot be decoded");
    EXPECT_EQ(host->icon_window(), nullptr);
}

TEST(win32_tray_icon, the_png_becomes_an_icon_with_its_transparency) {
    const auto icon = icon_from_png(tray_icon_png());
    ASSERT_TRUE(icon) << icon.error();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon->get(), &info));
    BITMAP colour{};
    ASSERT_NE(GetObjectW(info.hbmColor, sizeof colour, &colour), 0);
    EXPECT_EQ(colour.bmWidth, tray_icon_size);
    EXPECT_EQ(colour.bmHeight, tray_icon_size);

    // The pixels as 32-bit BGRA, top row first.
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = tray_icon_size;
    format.bmiHeader.biHeight = -tray_icon_size;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(tray_icon_size) * tray_icon_size);
    const HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, tray_icon_size, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    ASSERT_EQ(rows, tray_icon_size);
    const auto alpha = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * tray_icon_size + x)] >> 24U; };
    // Rounded corners stay see-through; the middle is drawn.
    EXPECT_EQ(alpha(0, 0), 0U);
    EXPECT_EQ(alpha(tray_icon_size - 1, tray_icon_size - 1), 0U);
    EXPECT_EQ(alpha(tray_icon_size / 2, tray_icon_size / 2), 255U);
}

// Waits for a pop-up menu to show, then presses the keys one after another; whether it showed in time.
std::future<bool> on_open_menu(std::vector<WORD> keys, std::chrono::milliseconds limit = 5s) {
    return std::async(std::launch::async, [keys = std::move(keys), limit] {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const HWND popup = FindWindowW(L"#32768", nullptr);
            if (popup != nullptr && IsWindowVisible(popup) != FALSE) {
                bool sent = true;
                for (const WORD key : keys) {
                    sent = test::press_combination({key}) && sent;
                }
                return sent;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    });
}

// Chooses the entry at this place of the menu with the keyboard, once the menu shows.
std::future<bool> choose_when_open(int position) {
    std::vector<WORD> keys(static_cast<std::size_t>(position) + 1, VK_DOWN);
    keys.push_back(VK_RETURN);
    return on_open_menu(std::move(keys));
}

struct click_case {
    const char* label;
    UINT event; // what the taskbar reports
    int position;
    std::string id;
};

void PrintTo(const click_case& c, std::ostream* out) {
    *out << c.label;
}

class tray_click : public win32_tray, public testing::WithParamInterface<click_case> {};

// The taskbar's report of a click is posted here as the taskbar posts it; the menu it opens is
// then driven with real keys.
TEST_P(tray_click, opens_the_menu_and_the_chosen_entry_arrives) {
    ASSERT_TRUE(host->create_tray(properties_with(entries)));
    auto chosen = choose_when_open(GetParam().position);
    PostMessageW(host->icon_window(), win32_tray_host::icon_message, MAKEWPARAM(200, 200),
                 MAKELPARAM(GetParam().event, win32_tray_host::icon_id));
    ASSERT_TRUE(pump_until([&] { return !clicks.empty(); }, 8s));
    EXPECT_TRUE(chosen.get());
    EXPECT_EQ(clicks, std::vector<std::string>{GetParam().id});
}

INSTANTIATE_TEST_SUITE_P(win32_tray, tray_click,
                         testing::Values(click_case{"right_click_first_entry", WM_CONTEXTMENU, 0, "toggle"},
                                         click_case{"left_click_check_entry", NIN_SELECT, 1, "privacy"},
                                         click_case{"keyboard_last_entry", NIN_KEYSELECT, 5, "quit"}),
                         [](const auto& test) { return std::string{test.param.label}; });

TEST_F(win32_tray, a_left_click_opens_nothing_when_the_menu_is_for_the_right_button) {
    auto tray = properties_with(entries);
    tray.menu_on_left_click = false;
    ASSERT_TRUE(host->create_tray(tray));
    // A menu opened by mistake is closed again, so that the test ends either way.
    auto opened = on_open_menu({VK_ESCAPE}, 1s);
    PostMessageW(host->icon_window(), win32_tray_host::icon_message, MAKEWPARAM(200, 200),
                 MAKELPARAM(NIN_SELECT, win32_tray_host::icon_id));
    pump_for(1500ms);
    EXPECT_FALSE(opened.get());
    EXPECT_TRUE(clicks.empty());
}

TEST_F(win32_tray, the_menu_opens_over_a_shown_window_at_the_pointer) {
    const HWND pet = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"pet", WS_POPUP | WS_VISIBLE, 100, 100, 400, 340,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ui.add_window("pet", pet);
    SetCursorPos(300, 250);
    auto chosen = choose_when_open(4);
    // The page's request arrives on the UI thread, which the menu then keeps until it closes.
    const auto opened = entries->popup_at_pointer("pet");
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    ASSERT_TRUE(pump_until([&] { return !clicks.empty(); }));
    EXPECT_TRUE(chosen.get());
    EXPECT_EQ(clicks, std::vector<std::string>{"debug"});
    // The mark is the program's to set: a click does not flip it.
    EXPECT_FALSE(checked_at(native_menu_of(*entries), 4));
    DestroyWindow(pet);
}

} // namespace
} // namespace tovi::detail

namespace tovi::detail {
namespace {

// Wine's own tray shows each icon as a small window; a click on it is what a user's would be.
HWND wine_tray_icon() {
    const HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    return tray != nullptr ? FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr) : nullptr;
}

void click_at(POINT where, bool right) {
    SetCursorPos(where.x, where.y);
    std::array<INPUT, 2> inputs{};
    for (auto& input : inputs) {
        input.type = INPUT_MOUSE;
    }
    inputs[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

struct real_click_case {
    const char* label;
    bool right;
    int position;
    std::string id;
};

void PrintTo(const real_click_case& c, std::ostream* out) {
    *out << c.label;
}

class tray_real_click : public win32_tray, public testing::WithParamInterface<real_click_case> {};

TEST_P(tray_real_click, on_the_icon_opens_the_menu) {
    ASSERT_TRUE(host->create_tray(properties_with(entries)));
    HWND icon = nullptr;
    pump_until([&] { return (icon = wine_tray_icon()) != nullptr; }, 2s);
    if (icon == nullptr) {
        GTEST_SKIP() << "no tray icon window of Wine's to click";
    }
    RECT place{};
    GetWindowRect(icon, &place);
    auto chosen = choose_when_open(GetParam().position);
    click_at({(place.left + place.right) / 2, (place.top + place.bottom) / 2}, GetParam().right);
    ASSERT_TRUE(pump_until([&] { return !clicks.empty(); }, 8s));
    EXPECT_TRUE(chosen.get());
    EXPECT_EQ(clicks, std::vector<std::string>{GetParam().id});
}

INSTANTIATE_TEST_SUITE_P(win32_tray, tray_real_click,
                         testing::Values(real_click_case{"right_button", true, 2, "settings"},
                                         real_click_case{"left_button", false, 3, "input-guide"}),
                         [](const auto& test) { return std::string{test.param.label}; });

} // namespace
} // namespace tovi::detail
