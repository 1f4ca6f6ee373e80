#include "win32/win32_input.hpp"

#include <windows.h>

#include <objbase.h>
#include <uiautomationclient.h>

#include <array>
#include <atomic>
#include <cwctype>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace tovi::detail {

namespace {

// A check waits no longer than this for the focused program: an application that hangs
// must not stall the props thread.
constexpr DWORD automation_timeout_ms = 250;

class sampler_probe final : public cursor_probe {
public:
    explicit sampler_probe(hookwise::cursor_sampler sampler) : m_sampler(std::move(sampler)) {}
    std::optional<hookwise::cursor_position> position() override { return m_sampler.position(); }

private:
    hookwise::cursor_sampler m_sampler;
};

struct com_release {
    void operator()(IUnknown* object) const noexcept { object->Release(); }
};
template <class T> using com_ptr = std::unique_ptr<T, com_release>;

// The focused control of the foreground window, as Windows keeps it for that window's thread.
std::optional<HWND> focused_control() noexcept {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(0, &info) == FALSE) {
        return std::nullopt;
    }
    return info.hwndFocus;
}

bool equals_ignoring_case(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) {
            return false;
        }
    }
    return true;
}

// The edit controls whose ES_PASSWORD style hides what is typed; a class built on one of them
// (a framework's text box) reports the class it is built on.
bool is_edit_control(HWND control) {
    std::array<wchar_t, 64> name{};
    const UINT length = RealGetWindowClassW(control, name.data(), static_cast<UINT>(name.size()));
    const std::wstring_view real(name.data(), length);
    for (const std::wstring_view edit : {L"Edit", L"RichEdit20W", L"RichEdit20A", L"RICHEDIT50W"}) {
        if (equals_ignoring_case(real, edit)) {
            return true;
        }
    }
    return false;
}

secure_answer win32_answer(std::optional<HWND> focus) {
    if (!focus || *focus == nullptr || !is_edit_control(*focus)) {
        return secure_answer::unknown;
    }
    const auto style = static_cast<unsigned long>(GetWindowLongPtrW(*focus, GWL_STYLE));
    return (style & static_cast<unsigned long>(ES_PASSWORD)) != 0 ? secure_answer::yes : secure_answer::no;
}

} // namespace

std::unique_ptr<cursor_probe> make_win32_cursor_probe() {
    auto sampler = hookwise::cursor_sampler::open();
    if (!sampler) {
        return nullptr;
    }
    return std::make_unique<sampler_probe>(std::move(*sampler));
}

struct win32_secure_input_probe::impl {
    secure_check_method method;
    // COM as this probe's thread set it up: to be undone on that thread only.
    bool com_ready = false;
    bool com_to_undo = false;
    DWORD com_thread = 0;
    bool automation_looked_for = false;
    com_ptr<IUIAutomation> automation;
    // The focused control the last check looked at, and the one whose answer is in use.
    std::atomic<HWND> checked{nullptr};
    std::atomic<HWND> in_use{nullptr};

    void start_com() {
        if (com_ready) {
            return;
        }
        const HRESULT outcome = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // A thread that already chose the other apartment still has COM, just not ours to undo.
        com_ready = SUCCEEDED(outcome) || outcome == RPC_E_CHANGED_MODE;
        com_to_undo = SUCCEEDED(outcome);
        com_thread = GetCurrentThreadId();
    }

    void look_for_automation() {
        if (automation_looked_for) {
            return;
        }
        automation_looked_for = true;
        start_com();
        if (!com_ready) {
            return;
        }
        IUIAutomation* created = nullptr;
        if (FAILED(CoCreateInstance(__uuidof(CUIAutomation), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUIAutomation),
                                    reinterpret_cast<void**>(&created))) ||
            created == nullptr) {
            return;
        }
        automation.reset(created);
        // Windows 8 and later bound the wait for an unresponsive program; before, the defaults stand.
        IUIAutomation2* bounded = nullptr;
        if (SUCCEEDED(automation->QueryInterface(__uuidof(IUIAutomation2), reinterpret_cast<void**>(&bounded))) &&
            bounded != nullptr) {
            bounded->put_ConnectionTimeout(automation_timeout_ms);
            bounded->put_TransactionTimeout(automation_timeout_ms);
            bounded->Release();
        }
    }

    secure_answer automation_answer() const {
        IUIAutomationElement* raw = nullptr;
        if (FAILED(automation->GetFocusedElement(&raw)) || raw == nullptr) {
            return secure_answer::unknown;
        }
        const com_ptr<IUIAutomationElement> element(raw);
        BOOL password = FALSE;
        if (FAILED(element->get_CurrentIsPassword(&password))) {
            return secure_answer::unknown;
        }
        return password != FALSE ? secure_answer::yes : secure_answer::no;
    }

    void release() {
        automation.reset();
        automation_looked_for = false;
    }

    ~impl() {
        release();
        if (com_to_undo && GetCurrentThreadId() == com_thread) {
            CoUninitialize();
        }
    }
};

win32_secure_input_probe::win32_secure_input_probe(secure_check_method method) : m_impl(std::make_unique<impl>()) {
    m_impl->method = method;
}

win32_secure_input_probe::~win32_secure_input_probe() = default;

secure_answer win32_secure_input_probe::check() {
    impl& probe = *m_impl;
    // Read before asking: a change during the question leaves news behind.
    const auto focus = focused_control();
    probe.checked.store(focus.value_or(nullptr));
    if (probe.method == secure_check_method::automation_first) {
        probe.look_for_automation();
        if (probe.automation) {
            if (const auto answer = probe.automation_answer(); answer != secure_answer::unknown) {
                return answer;
            }
        }
    }
    return win32_answer(focus);
}

void win32_secure_input_probe::pause() {
    m_impl->release();
}

bool win32_secure_input_probe::news_waiting() const noexcept {
    return focused_control().value_or(nullptr) != m_impl->in_use.load();
}

void win32_secure_input_probe::settle() noexcept {
    m_impl->in_use.store(m_impl->checked.load());
}

bool win32_secure_input_probe::uses_automation() const {
    return m_impl->automation != nullptr;
}

} // namespace tovi::detail
