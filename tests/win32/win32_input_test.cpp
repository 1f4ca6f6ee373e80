#include "win32/input_source.hpp"
#include "win32_desktop.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <future>
#include <ostream>
#include <string>

namespace tovi::detail {

void PrintTo(secure_check_method method, std::ostream* out) {
    *out << (method == secure_check_method::win32_only ? "win32_only" : "automation_first");
}

namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;
using test::send_keys;

// The probes run on threads of their own in the program, as here.
template <class F> auto on_other_thread(F&& work) {
    return std::async(std::launch::async, std::forward<F>(work)).get();
}

struct cursor_case {
    const char* label;
    int x;
    int y;
};

void PrintTo(const cursor_case& c, std::ostream* out) {
    *out << c.label << " (" << c.x << ", " << c.y << ")";
}

class cursor : public testing::TestWithParam<cursor_case> {};

TEST_P(cursor, reads_where_the_cursor_was_put) {
    // A cursor placed before the program first touches the desktop can be lost under Wine.
    GetDesktopWindow();
    ASSERT_TRUE(SetCursorPos(GetParam().x, GetParam().y));
    const auto position = on_other_thread([] {
        const auto probe = make_win32_cursor_probe();
        return probe ? probe->position() : std::nullopt;
    });
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(position->x, GetParam().x);
    EXPECT_EQ(position->y, GetParam().y);
}

INSTANTIATE_TEST_SUITE_P(win32_input, cursor,
                         testing::Values(cursor_case{"top_left_corner", 0, 0}, cursor_case{"inside", 321, 123},
                                         cursor_case{"far_corner", 1279, 799}),
                         [](const auto& test) { return std::string{test.param.label}; });

// A window of this test with the three kinds of control a user may type into.
class focus_window {
public:
    focus_window() {
        m_window = CreateWindowExW(0, L"STATIC", L"Tovi secure-input test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                   400, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        password = child(L"Edit", ES_PASSWORD | ES_AUTOHSCROLL, 10);
        plain = child(L"Edit", ES_AUTOHSCROLL, 40);
        button = child(L"Button", BS_PUSHBUTTON, 70);
        SetForegroundWindow(m_window);
    }
    focus_window(const focus_window&) = delete;
    focus_window& operator=(const focus_window&) = delete;
    ~focus_window() { DestroyWindow(m_window); }

    // Gives the control the keyboard focus and waits until the system says so.
    bool focus(HWND control) const {
        SetForegroundWindow(m_window);
        SetFocus(control);
        return pump_until([&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(0, &info) != FALSE && info.hwndFocus == control;
        });
    }

    HWND password = nullptr;
    HWND plain = nullptr;
    HWND button = nullptr;

private:
    HWND child(const wchar_t* window_class, DWORD style, int y) const {
        return CreateWindowExW(0, window_class, L"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | style, 10, y, 200,
                               24, m_window, nullptr, GetModuleHandleW(nullptr), nullptr);
    }

    HWND m_window = nullptr;
};

struct secure_case {
    const char* label;
    HWND focus_window::*control;
    secure_check_method method;
    secure_answer expected;
};

void PrintTo(const secure_case& c, std::ostream* out) {
    *out << c.label;
}

class secure_input : public testing::TestWithParam<secure_case> {};

// Under Wine UI Automation is not registered, so both methods take the Win32 check; on Windows the
// first asks UI Automation, whose answer for these controls is the same.
TEST_P(secure_input, answers_for_the_focused_control) {
    const auto& c = GetParam();
    focus_window window;
    ASSERT_TRUE(window.focus(window.*c.control));
    const auto answer = on_other_thread([&] {
        win32_secure_input_probe probe(c.method);
        return probe.check();
    });
    EXPECT_EQ(answer, c.expected);
}

constexpr auto automation = secure_check_method::automation_first;
constexpr auto win32 = secure_check_method::win32_only;

INSTANTIATE_TEST_SUITE_P(
    win32_input, secure_input,
    testing::Values(secure_case{"password_edit", &focus_window::password, win32, secure_answer::yes},
                    secure_case{"plain_edit", &focus_window::plain, win32, secure_answer::no},
                    secure_case{"control_it_cannot_see_into", &focus_window::button, win32, secure_answer::unknown},
                    secure_case{"password_edit_automation_first", &focus_window::password, automation,
                                secure_answer::yes},
                    secure_case{"plain_edit_automation_first", &focus_window::plain, automation, secure_answer::no}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST(win32_secure_input, without_automation_the_win32_check_answers) {
    focus_window window;
    ASSERT_TRUE(window.focus(window.password));
    struct outcome {
        bool automation = false;
        secure_answer first = secure_answer::unknown;
        secure_answer after_pause = secure_answer::unknown;
        bool automation_after_pause = false;
    };
    const auto seen = on_other_thread([] {
        win32_secure_input_probe probe(secure_check_method::automation_first);
        outcome o;
        o.first = probe.check();
        o.automation = probe.uses_automation();
        // Let go and looked for again.
        probe.pause();
        o.after_pause = probe.check();
        o.automation_after_pause = probe.uses_automation();
        return o;
    });
    if (seen.automation) {
        GTEST_SKIP() << "UI Automation is available here: this is the path where it is not";
    }
    EXPECT_EQ(seen.first, secure_answer::yes);
    EXPECT_EQ(seen.after_pause, secure_answer::yes);
    EXPECT_FALSE(seen.automation_after_pause);
}

TEST(win32_secure_input, a_focus_change_is_news_until_a_check_has_taken_it_in) {
    focus_window window;
    ASSERT_TRUE(window.focus(window.plain));
    win32_secure_input_probe probe(secure_check_method::win32_only);
    // The news is read on the hook thread while the props thread checks.
    const auto news = [&] { return on_other_thread([&] { return probe.news_waiting(); }); };

    EXPECT_TRUE(news()) << "nothing is in use before the first check";
    EXPECT_EQ(on_other_thread([&] { return probe.check(); }), secure_answer::no);
    EXPECT_TRUE(news()) << "checked, but the answer is not in use yet";
    probe.settle();
    EXPECT_FALSE(news());

    ASSERT_TRUE(window.focus(window.password));
    EXPECT_TRUE(news());
    EXPECT_EQ(on_other_thread([&] { return probe.check(); }), secure_answer::yes);
    probe.settle();
    EXPECT_FALSE(news());

    ASSERT_TRUE(window.focus(window.plain));
    EXPECT_TRUE(news());
    EXPECT_EQ(on_other_thread([&] { return probe.check(); }), secure_answer::no);
    probe.settle();
    EXPECT_FALSE(news());
}

// A window whose fields have no windows of their own, as a browser's page: Tab moves the focus to
// the next field, and the page reports the move as browsers do for screen readers, with the
// field's child id.
class page_window {
public:
    page_window() {
        [[maybe_unused]] static const ATOM registered = [] {
            WNDCLASSEXW window{};
            window.cbSize = sizeof window;
            window.lpfnWndProc = &page_window::procedure;
            window.hInstance = GetModuleHandleW(nullptr);
            window.lpszClassName = L"ToviTestPage";
            return RegisterClassExW(&window);
        }();
        m_window = CreateWindowExW(0, L"ToviTestPage", L"Tovi page test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 400,
                                   200, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    }
    page_window(const page_window&) = delete;
    page_window& operator=(const page_window&) = delete;
    ~page_window() { DestroyWindow(m_window); }

    bool focus() const {
        SetForegroundWindow(m_window);
        SetFocus(m_window);
        return pump_until([&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(0, &info) != FALSE && info.hwndFocus == m_window;
        });
    }

    [[nodiscard]] int field() const { return m_field; }

    static constexpr int user_name_field = 0;
    static constexpr int password_field = 1;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_NCCREATE) {
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(l)->lpCreateParams));
        }
        auto* page = reinterpret_cast<page_window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (page != nullptr && message == WM_KEYDOWN && w == VK_TAB) {
            page->m_field = page->m_field == user_name_field ? password_field : user_name_field;
            NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, page->m_field + 1);
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    HWND m_window = nullptr;
    int m_field = user_name_field;
};

class secure_input_news : public testing::TestWithParam<secure_check_method> {};

// Tab from a page's user-name field to its password field, and back, changes no window handle: the
// page's focus event alone is news, so that the first keys typed into the password field wait for
// a check.
TEST_P(secure_input_news, a_move_between_fields_inside_one_window_is_news_until_settled) {
    page_window page;
    ASSERT_TRUE(page.focus());
    win32_secure_input_probe probe(GetParam());
    const auto check = [&] { return on_other_thread([&] { return probe.check(); }); };
    // Bringing the page up raised events of its own, which may still be on their way.
    ASSERT_TRUE(pump_until([&] {
        (void)check();
        probe.settle();
        pump_for(200ms);
        return !probe.news_waiting();
    }));

    for (const int field : {page_window::password_field, page_window::user_name_field}) {
        SCOPED_TRACE(field == page_window::password_field ? "to the password field" : "back");
        ASSERT_TRUE(send_keys({{VK_TAB, true}, {VK_TAB, false}}));
        EXPECT_TRUE(pump_until([&] { return page.field() == field && probe.news_waiting(); }));
        (void)check();
        EXPECT_TRUE(probe.news_waiting()) << "checked, but the answer is not in use yet";
        probe.settle();
        EXPECT_FALSE(probe.news_waiting());
    }
}

INSTANTIATE_TEST_SUITE_P(win32_input, secure_input_news,
                         testing::Values(secure_check_method::win32_only, secure_check_method::automation_first),
                         [](const auto& test) {
                             return std::string{test.param == secure_check_method::win32_only ? "win32_only"
                                                                                              : "automation_first"};
                         });

} // namespace
} // namespace tovi::detail
