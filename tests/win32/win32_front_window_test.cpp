// The window in front as Windows reports it, on the Wine desktop: windows of the test's own
// brought to the foreground, each looked at directly and through the watch's thread.

#include "win32/front_window.hpp"
#include "win32_desktop.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tovi {
namespace {

using namespace std::chrono_literals;

struct test_window {
    HWND handle = nullptr;
    explicit test_window(DWORD style, int x, int y, int width, int height) {
        handle = CreateWindowExW(0, L"STATIC", L"Tovi front-window test", style | WS_VISIBLE, x, y, width, height,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    test_window(const test_window&) = delete;
    test_window& operator=(const test_window&) = delete;
    ~test_window() {
        if (handle != nullptr) {
            DestroyWindow(handle);
        }
    }
    [[nodiscard]] std::uint64_t id() const { return reinterpret_cast<std::uintptr_t>(handle); }
    bool bring_to_front() const {
        SetForegroundWindow(handle);
        return test::pump_until([this] { return GetForegroundWindow() == handle; });
    }
};

monitor_rect primary_monitor() {
    return {0, 0, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
            static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN))};
}

TEST(win32_front_window, a_frameless_window_over_the_monitor_and_a_framed_one_are_told_apart) {
    const monitor_rect monitor = primary_monitor();
    const test_window film(WS_POPUP, 0, 0, static_cast<int>(monitor.width), static_cast<int>(monitor.height));
    ASSERT_NE(film.handle, nullptr);
    ASSERT_TRUE(film.bring_to_front());
    const auto front = detail::look_at_front_window();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->id, film.id());
    EXPECT_EQ(front->bounds, monitor);
    EXPECT_FALSE(front->decorated);

    // What the shell says is recorded, not asserted: Wine's answer is fixed, Windows' is not.
    QUERY_USER_NOTIFICATION_STATE state{};
    const HRESULT answered = SHQueryUserNotificationState(&state);
    ::testing::Test::RecordProperty("SHQueryUserNotificationState", SUCCEEDED(answered) ? static_cast<int>(state) : -1);

    const test_window editor(WS_OVERLAPPEDWINDOW, 40, 40, 640, 480);
    ASSERT_TRUE(editor.bring_to_front());
    const auto framed = detail::look_at_front_window();
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->id, editor.id());
    EXPECT_TRUE(framed->decorated);
    EXPECT_EQ(framed->bounds, (monitor_rect{40, 40, 640, 480}));

    ShowWindow(editor.handle, SW_MINIMIZE);
    test::pump_for(100ms);
    const auto after = detail::look_at_front_window();
    EXPECT_TRUE(!after || after->id != editor.id()) << "a minimised window is not in front";
}

TEST(win32_front_window, the_watch_reports_changes_only_and_nothing_once_stopped) {
    std::mutex mutex;
    std::vector<std::optional<front_window>> seen;
    auto watch = detail::make_front_window_watch(50ms);
    const auto count = [&] {
        const std::scoped_lock lock(mutex);
        return seen.size();
    };
    const auto latest_is = [&](std::uint64_t id) {
        const std::scoped_lock lock(mutex);
        return !seen.empty() && seen.back() && seen.back()->id == id;
    };

    const test_window first(WS_POPUP, 0, 0, 300, 200);
    ASSERT_TRUE(first.bring_to_front());
    ASSERT_TRUE(watch->start([&](const std::optional<front_window>& front) {
        const std::scoped_lock lock(mutex);
        seen.push_back(front);
    }));
    ASSERT_TRUE(test::pump_until([&] { return latest_is(first.id()); }));

    // Nothing changes for many polls: nothing is told.
    const std::size_t settled = count();
    test::pump_for(400ms);
    EXPECT_EQ(count(), settled);

    {
        const test_window second(WS_OVERLAPPEDWINDOW, 100, 100, 400, 300);
        ASSERT_TRUE(second.bring_to_front());
        ASSERT_TRUE(test::pump_until([&] { return latest_is(second.id()); }));
        MoveWindow(second.handle, 120, 100, 400, 300, TRUE);
        ASSERT_TRUE(test::pump_until([&] {
            const std::scoped_lock lock(mutex);
            return seen.back() && seen.back()->bounds.x == 120;
        })) << "a move of the window in front is a change";
    }

    watch->stop();
    const std::size_t stopped = count();
    const test_window third(WS_POPUP, 0, 0, 200, 200);
    (void)third.bring_to_front();
    test::pump_for(200ms);
    EXPECT_EQ(count(), stopped);
}

} // namespace
} // namespace tovi
