#include "win32/front_window.hpp"

#include "win32/thread_name.hpp"

#include <windows.h>

#include <shellapi.h>

#include <array>
#include <cstdint>
#include <thread>
#include <utility>

namespace tovi::detail {

namespace {

// The shell says a full-screen program or a presentation wants no interruptions.
bool shell_is_busy() {
    QUERY_USER_NOTIFICATION_STATE state{};
    if (FAILED(SHQueryUserNotificationState(&state))) {
        return false;
    }
    return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN || state == QUNS_PRESENTATION_MODE;
}

// The desktop's own windows cover every monitor without a frame, and are no film.
bool is_desktop(HWND window) {
    if (window == GetShellWindow() || window == GetDesktopWindow()) {
        return true;
    }
    std::array<wchar_t, 16> name{};
    const int length = GetClassNameW(window, name.data(), static_cast<int>(name.size()));
    const std::wstring_view class_name(name.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    return class_name == L"Progman" || class_name == L"WorkerW" || class_name == L"Shell_TrayWnd";
}

class win32_front_window_watch final : public front_window_watch {
public:
    explicit win32_front_window_watch(std::chrono::milliseconds interval) : m_interval(interval) {}
    win32_front_window_watch(const win32_front_window_watch&) = delete;
    win32_front_window_watch& operator=(const win32_front_window_watch&) = delete;
    ~win32_front_window_watch() override { stop(); }

    bool start(handler on_change) override {
        if (m_thread.joinable()) {
            return false;
        }
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (m_stop == nullptr) {
            return false;
        }
        m_handler = std::move(on_change);
        m_thread = std::thread([this] { serve(); });
        return true;
    }

    void stop() override {
        if (m_thread.joinable()) {
            SetEvent(m_stop);
            m_thread.join();
        }
        if (m_stop != nullptr) {
            CloseHandle(m_stop);
            m_stop = nullptr;
        }
    }

private:
    void serve() {
        name_this_thread(L"front-window");
        std::optional<front_window> told = look_at_front_window();
        m_handler(told);
        const auto wait = static_cast<DWORD>(m_interval.count());
        while (WaitForSingleObject(m_stop, wait) == WAIT_TIMEOUT) {
            if (auto now = look_at_front_window(); now != told) {
                told = now;
                m_handler(told);
            }
        }
    }

    std::chrono::milliseconds m_interval;
    HANDLE m_stop = nullptr;
    handler m_handler;
    std::thread m_thread;
};

} // namespace

std::optional<front_window> look_at_front_window() {
    HWND window = GetForegroundWindow();
    if (window == nullptr || IsWindowVisible(window) == FALSE || IsIconic(window) != FALSE || is_desktop(window)) {
        return std::nullopt;
    }
    RECT outer{};
    if (GetWindowRect(window, &outer) == FALSE || outer.right < outer.left || outer.bottom < outer.top) {
        return std::nullopt;
    }
    const auto style = static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_STYLE));
    front_window front;
    front.id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
    front.bounds = {static_cast<std::int32_t>(outer.left), static_cast<std::int32_t>(outer.top),
                    static_cast<std::uint32_t>(outer.right - outer.left),
                    static_cast<std::uint32_t>(outer.bottom - outer.top)};
    // A title bar or a sizing border is a frame; a full-screen program has neither.
    front.decorated = (style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME) != 0;
    front.full_screen = shell_is_busy();
    return front;
}

std::unique_ptr<front_window_watch> make_front_window_watch(std::chrono::milliseconds interval) {
    return std::make_unique<win32_front_window_watch>(interval);
}

} // namespace tovi::detail
