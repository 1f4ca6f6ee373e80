#pragma once

// The desktop as the Windows tests drive it: input as the user's keyboard would send it, the
// message loop the program's UI thread would run, and a UI thread for the native menus.

#include "win32/tray_win32.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::test {

using namespace std::chrono_literals;

// Sends key events through the system's input queue, as the keyboard driver does.
inline bool send_keys(std::initializer_list<std::pair<WORD, bool>> keys) {
    std::vector<INPUT> inputs;
    for (const auto& [virtual_key, down] : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtual_key;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

// Presses the keys in order and releases them in reverse.
inline bool press_combination(std::initializer_list<WORD> keys) {
    for (const WORD key : keys) {
        if (!send_keys({{key, true}})) {
            return false;
        }
    }
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
        if (!send_keys({{*it, false}})) {
            return false;
        }
    }
    return true;
}

// Runs this thread's message loop until `done` holds or the time is up; whether it held.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left.count(), 20)),
                                  QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

// Runs the message loop for a while, for things that must not happen.
inline void pump_for(std::chrono::milliseconds time) {
    (void)pump_until([] { return false; }, time);
}

// The test's thread as the program's UI thread: other threads' closures run on it while it pumps
// messages, as the platform's run_on_ui_and_wait carries them.
class test_ui final : public detail::win32_ui_access {
public:
    test_ui() : m_thread(GetCurrentThreadId()) {
        [[maybe_unused]] static const ATOM registered = [] {
            WNDCLASSEXW window{};
            window.cbSize = sizeof window;
            window.lpfnWndProc = &test_ui::procedure;
            window.hInstance = GetModuleHandleW(nullptr);
            window.lpszClassName = L"ToviTestUi";
            return RegisterClassExW(&window);
        }();
        m_window = CreateWindowExW(0, L"ToviTestUi", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    }
    test_ui(const test_ui&) = delete;
    test_ui& operator=(const test_ui&) = delete;
    ~test_ui() override { DestroyWindow(m_window); }

    bool run_on_ui_and_wait(const std::function<void()>& task) override {
        if (GetCurrentThreadId() == m_thread) {
            task();
            return true;
        }
        bool ran = false;
        const std::function<void()> marked = [&] {
            task();
            ran = true;
        };
        SendMessageW(m_window, run_message, 0, reinterpret_cast<LPARAM>(&marked));
        return ran;
    }

    HWND window_of(std::string_view label) override {
        const auto it = m_windows.find(std::string(label));
        return it != m_windows.end() ? it->second : nullptr;
    }

    void add_window(std::string label, HWND window) { m_windows[std::move(label)] = window; }

private:
    static constexpr UINT run_message = WM_APP + 7;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == run_message) {
            (*reinterpret_cast<const std::function<void()>*>(l))();
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    DWORD m_thread;
    HWND m_window = nullptr;
    std::map<std::string, HWND> m_windows;
};

} // namespace tovi::test
