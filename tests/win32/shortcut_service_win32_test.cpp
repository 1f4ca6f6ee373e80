#include "base/shortcut.hpp"
#include "system_key_names.hpp"
#include "win32/shortcut_service_win32.hpp"
#include "win32_desktop.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovi::detail {
namespace {

using namespace std::chrono_literals;
using test::press_combination;
using test::send_keys;

Shortcut shortcut_of(std::string_view text) {
    return parse_shortcut(text).value();
}

struct key_case {
    const char* label;
    std::string_view code;
    unsigned virtual_key; // 0: refused
};

void PrintTo(const key_case& c, std::ostream* out) {
    *out << c.label << ": " << c.code;
}

class virtual_keys : public testing::TestWithParam<key_case> {};

// The layout here is US, where each key's place gives the virtual key of the letter printed on it.
TEST_P(virtual_keys, follow_the_key_or_its_place_under_the_layout) {
    const auto& c = GetParam();
    const auto key = virtual_key_of(c.code);
    if (c.virtual_key == 0) {
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error(), "key not supported by the shortcut service");
    } else {
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(*key, c.virtual_key);
    }
}

INSTANTIATE_TEST_SUITE_P(
    shortcut_service_win32, virtual_keys,
    testing::Values(key_case{"letter_by_place", "KeyP", 'P'}, key_case{"last_letter", "KeyZ", 'Z'},
                    key_case{"digit_zero_after_nine", "Digit0", '0'}, key_case{"punctuation", "Slash", VK_OEM_2},
                    key_case{"bracket", "BracketLeft", VK_OEM_4}, key_case{"function_key", "F5", VK_F5},
                    key_case{"last_function_key", "F24", VK_F24}, key_case{"keypad_digit", "Numpad7", VK_NUMPAD7},
                    key_case{"media_key", "MediaPlayPause", VK_MEDIA_PLAY_PAUSE},
                    key_case{"keypad_enter_is_enter_to_a_hot_key", "NumpadEnter", 0},
                    key_case{"no_virtual_key", "Power", 0}, key_case{"not_a_code", "Ctrl", 0}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST(shortcut_service_win32_keys, every_key_the_parser_accepts_is_in_the_table) {
    for (const auto code : shortcut_key_codes()) {
        EXPECT_TRUE(win32_key_of(code).has_value()) << code;
    }
}

// A hot key cannot tell these apart from another key, or Windows has no virtual key for them.
constexpr std::string_view keys_refused[] = {"NumpadEnter", "NumpadEqual", "Power", "WakeUp", "Eject"};
// Keys of Japanese and Brazilian keyboards, found by their place: winuser.h names no virtual key
// after them, and what a layout puts there is that layout's own.
constexpr std::string_view by_place_only[] = {"IntlRo", "IntlYen", "NumpadComma"};

// Every entry against winuser.h's own names, under the US layout for the keys found by place.
TEST(shortcut_service_win32_keys, each_key_is_the_virtual_key_windows_names_it) {
    for (const auto code : shortcut_key_codes()) {
        if (std::ranges::find(keys_refused, code) != std::end(keys_refused)) {
            EXPECT_FALSE(virtual_key_of(code)) << code;
            continue;
        }
        if (std::ranges::find(by_place_only, code) != std::end(by_place_only)) {
            continue;
        }
        const std::string name = hookwise::test::virtual_key_name_of(code);
        const auto expected = hookwise::test::virtual_key_named(name);
        ASSERT_TRUE(expected) << code << ": winuser.h has no " << name;
        const auto actual = virtual_key_of(code);
        ASSERT_TRUE(actual) << code << ": " << actual.error();
        EXPECT_EQ(*actual, *expected) << code << " is virtual key 0x" << std::hex << *actual << ", Windows' " << name;
    }
}

struct report {
    Shortcut shortcut;
    shortcut_state state;
    bool operator==(const report&) const = default;
    friend void PrintTo(const report& r, std::ostream* out) {
        *out << '{' << static_cast<int>(r.shortcut.modifiers) << '+' << r.shortcut.code << ' '
             << (r.state == shortcut_state::pressed ? "pressed" : "released") << '}';
    }
};

class win32_service : public testing::Test {
protected:
    void SetUp() override {
        // The desktop exists before the first input is sent to it.
        GetDesktopWindow();
        ASSERT_TRUE(service.start([this](const Shortcut& s, shortcut_state state) {
            const std::scoped_lock lock(mutex);
            reports.push_back({s, state});
            changed.notify_all();
        }));
    }

    std::vector<report> wait_for(std::size_t count, std::chrono::milliseconds limit = 3s) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return reports.size() >= count; });
        return reports;
    }

    std::vector<report> settle() {
        std::this_thread::sleep_for(300ms);
        const std::scoped_lock lock(mutex);
        return reports;
    }

    void clear() {
        const std::scoped_lock lock(mutex);
        reports.clear();
    }

    // Declared before the service, which may call the handler until it is destroyed.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<report> reports;
    win32_shortcut_service service;
};

TEST_F(win32_service, reports_one_press_and_one_release_of_a_registered_combination) {
    // Not the default combination: a running instance of the program may hold that one.
    const auto combo = shortcut_of("CommandOrControl+Alt+K");
    ASSERT_TRUE(service.register_shortcut(combo));
    ASSERT_TRUE(press_combination({VK_CONTROL, VK_MENU, 'K'}));
    EXPECT_EQ(wait_for(2), (std::vector<report>{{combo, shortcut_state::pressed}, {combo, shortcut_state::released}}));

    // Other modifiers or the bare key are not the combination.
    clear();
    ASSERT_TRUE(press_combination({VK_CONTROL, 'K'}));
    ASSERT_TRUE(press_combination({VK_MENU, 'K'}));
    ASSERT_TRUE(press_combination({VK_CONTROL, VK_MENU, VK_SHIFT, 'K'}));
    ASSERT_TRUE(press_combination({'K'}));
    EXPECT_TRUE(settle().empty());
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

TEST_F(win32_service, a_held_combination_is_one_press_until_its_key_goes_up) {
    const auto combo = shortcut_of("Ctrl+Shift+F5");
    ASSERT_TRUE(service.register_shortcut(combo));
    // The keyboard repeats a held key as further presses without releases.
    ASSERT_TRUE(send_keys({{VK_CONTROL, true}, {VK_SHIFT, true}, {VK_F5, true}}));
    for (int repeat = 0; repeat < 5; ++repeat) {
        std::this_thread::sleep_for(40ms);
        ASSERT_TRUE(send_keys({{VK_F5, true}}));
    }
    EXPECT_EQ(settle(), (std::vector<report>{{combo, shortcut_state::pressed}}));
    ASSERT_TRUE(send_keys({{VK_F5, false}, {VK_SHIFT, false}, {VK_CONTROL, false}}));
    EXPECT_EQ(wait_for(2), (std::vector<report>{{combo, shortcut_state::pressed}, {combo, shortcut_state::released}}));
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

// Another program: a process of its own holding a hot key until the test lets it go.
class holder_process {
public:
    explicit holder_process(unsigned virtual_key) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE output_read = nullptr;
        HANDLE output_write = nullptr;
        HANDLE input_read = nullptr;
        if (CreatePipe(&output_read, &output_write, &inherit, 0) == FALSE ||
            CreatePipe(&input_read, &m_input, &inherit, 0) == FALSE) {
            return;
        }
        SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
        std::wstring command =
            L"\"" + (test_folder() / L"hot_key_holder.exe").wstring() + L"\" " + std::to_wstring(virtual_key);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input_read;
        startup.hStdOutput = output_write;
        startup.hStdError = output_write;
        PROCESS_INFORMATION process{};
        const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                            &startup, &process) != FALSE;
        CloseHandle(input_read);
        CloseHandle(output_write);
        if (started) {
            CloseHandle(process.hThread);
            m_process = process.hProcess;
            std::array<char, 16> line{};
            DWORD read = 0;
            if (ReadFile(output_read, line.data(), static_cast<DWORD>(line.size() - 1), &read, nullptr) != FALSE) {
                m_said = std::string(line.data(), read);
            }
        }
        CloseHandle(output_read);
    }

    holder_process(const holder_process&) = delete;
    holder_process& operator=(const holder_process&) = delete;
    ~holder_process() { release(); }

    [[nodiscard]] bool holds() const { return m_said.starts_with("held"); }

    // Closes its input, on which it lets go of the key and ends; waits for that.
    void release() {
        if (m_input != nullptr) {
            CloseHandle(m_input);
            m_input = nullptr;
        }
        if (m_process != nullptr) {
            WaitForSingleObject(m_process, 10000);
            CloseHandle(m_process);
            m_process = nullptr;
        }
    }

private:
    static std::filesystem::path test_folder() {
        std::array<wchar_t, MAX_PATH> path{};
        GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        return std::filesystem::path(path.data()).parent_path();
    }

    HANDLE m_input = nullptr;
    HANDLE m_process = nullptr;
    std::string m_said;
};

TEST_F(win32_service, a_combination_held_by_another_program_cannot_be_registered) {
    holder_process other('J');
    ASSERT_TRUE(other.holds());
    const auto combo = shortcut_of("Ctrl+Alt+J");

    const auto refused = service.register_shortcut(combo);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "combination held by another program");

    // Released by the other program, the same combination registers without a restart.
    other.release();
    ASSERT_TRUE(service.register_shortcut(combo));
    ASSERT_TRUE(press_combination({VK_CONTROL, VK_MENU, 'J'}));
    EXPECT_EQ(wait_for(2).size(), 2U);
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

TEST_F(win32_service, a_combination_registered_twice_stays_until_unregistered_twice) {
    const auto combo = shortcut_of("Shift+Alt+F8");
    ASSERT_TRUE(service.register_shortcut(combo));
    ASSERT_TRUE(service.register_shortcut(shortcut_of("alt + shift + f8")));
    ASSERT_TRUE(service.unregister_shortcut(combo));
    ASSERT_TRUE(press_combination({VK_SHIFT, VK_MENU, VK_F8}));
    EXPECT_EQ(wait_for(2).size(), 2U);

    ASSERT_TRUE(service.unregister_shortcut(combo));
    const auto again = service.unregister_shortcut(combo);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "combination not registered");
    clear();
    ASSERT_TRUE(press_combination({VK_SHIFT, VK_MENU, VK_F8}));
    EXPECT_TRUE(settle().empty());
}

TEST_F(win32_service, stop_lets_go_of_every_combination_and_runs_no_handler_after) {
    const auto combo = shortcut_of("Ctrl+Alt+F9");
    ASSERT_TRUE(service.register_shortcut(combo));
    service.stop();
    service.stop();

    // Released to the desktop: another program can take it now.
    holder_process other(VK_F9);
    EXPECT_TRUE(other.holds());
    other.release();
    ASSERT_TRUE(press_combination({VK_CONTROL, VK_MENU, VK_F9}));
    EXPECT_TRUE(settle().empty());

    const auto refused = service.register_shortcut(combo);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "shortcut service stopped");
}

TEST_F(win32_service, a_handler_that_throws_loses_that_press_only) {
    const auto combo = shortcut_of("Ctrl+Alt+F10");
    // Shared with the handler, which may outlive this body until the fixture goes.
    auto calls = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(service.start([this, calls](const Shortcut& s, shortcut_state state) {
        const std::scoped_lock lock(mutex);
        if ((*calls)++ == 0) {
            throw std::runtime_error("first press");
        }
        reports.push_back({s, state});
        changed.notify_all();
    }));
    ASSERT_TRUE(service.register_shortcut(combo));
    ASSERT_TRUE(press_combination({VK_CONTROL, VK_MENU, VK_F10}));
    EXPECT_EQ(wait_for(1), (std::vector<report>{{combo, shortcut_state::released}}));
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

enum class teardown { stop, destroy };

struct teardown_case {
    const char* label;
    teardown how;
};

void PrintTo(const teardown_case& c, std::ostream* out) {
    *out << c.label;
}

class torn_down_by_its_handler : public testing::TestWithParam<teardown_case> {};

// A shortcut whose handler ends up tearing down the service, on the service's own thread.
TEST_P(torn_down_by_its_handler, survives_lets_go_of_the_combination_and_leaves_no_thread) {
    GetDesktopWindow();
    const auto combo = shortcut_of("Ctrl+Alt+F11");
    auto service = std::make_unique<win32_shortcut_service>();
    HANDLE service_thread = nullptr;
    Shortcut seen_after;
    std::promise<void> torn_down;
    ASSERT_TRUE(service->start([&](const Shortcut& s, shortcut_state state) {
        if (state != shortcut_state::pressed || service_thread != nullptr) {
            return;
        }
        service_thread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
        if (GetParam().how == teardown::destroy) {
            service.reset();
        } else {
            service->stop();
        }
        // What the handler was given outlives the service's own table.
        seen_after = s;
        torn_down.set_value();
    }));
    ASSERT_TRUE(service->register_shortcut(combo));
    ASSERT_TRUE(press_combination({VK_CONTROL, VK_MENU, VK_F11}));
    ASSERT_EQ(torn_down.get_future().wait_for(3s), std::future_status::ready);
    EXPECT_EQ(seen_after, combo);

    ASSERT_NE(service_thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(service_thread, 3000), WAIT_OBJECT_0) << "the service thread still runs";
    CloseHandle(service_thread);
    win32_shortcut_service fresh;
    ASSERT_TRUE(fresh.start([](const Shortcut&, shortcut_state) {}));
    EXPECT_TRUE(fresh.register_shortcut(combo)) << "the combination is still held";
    if (service) {
        const auto refused = service->register_shortcut(combo);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "shortcut service stopped");
    }
}

INSTANTIATE_TEST_SUITE_P(shortcut_service_win32, torn_down_by_its_handler,
                         testing::Values(teardown_case{"stopped", teardown::stop},
                                         teardown_case{"destroyed", teardown::destroy}),
                         [](const auto& test) { return std::string{test.param.label}; });

TEST_F(win32_service, a_handler_can_stop_and_start_the_service_again) {
    const auto combo = shortcut_of("Ctrl+Alt+F6");
    std::promise<bool> restarted;
    const auto record = [this](const Shortcut& s, shortcut_state state) {
        const std::scoped_lock lock(mutex);
        reports.push_back({s, state});
        changed.notify_all();
    };
    ASSERT_TRUE(service.start([&, record](const Shortcut&, shortcut_state state) {
        if (state != shortcut_state::pressed) {
            return;
        }
        service.stop();
        // The combination stops reporting with the stop, and is free to be taken again at once.
        restarted.set_value(service.start(record) && service.register_shortcut(combo).has_value());
    }));
    ASSERT_TRUE(service.register_shortcut(combo));
    ASSERT_TRUE(press_combination({VK_CONTROL, VK_MENU, VK_F6}));
    auto answer = restarted.get_future();
    ASSERT_EQ(answer.wait_for(3s), std::future_status::ready);
    ASSERT_TRUE(answer.get());

    ASSERT_TRUE(press_combination({VK_CONTROL, VK_MENU, VK_F6}));
    EXPECT_EQ(wait_for(2), (std::vector<report>{{combo, shortcut_state::pressed}, {combo, shortcut_state::released}}));
    ASSERT_TRUE(service.unregister_shortcut(combo));
}

TEST(shortcut_service_win32_unstarted, refuses_registration) {
    win32_shortcut_service service;
    const auto refused = service.register_shortcut(shortcut_of("F5"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "shortcut service not started");
    service.stop();
}

} // namespace
} // namespace tovi::detail
