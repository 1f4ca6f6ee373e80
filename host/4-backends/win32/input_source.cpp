#include "win32/input_source.hpp"

#include "win32/thread_name.hpp"

#include <windows.h>

#include <objbase.h>
#include <uiautomationclient.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cwctype>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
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

// Moves of the focus as the system's accessibility events tell them, counted. The events come in on
// threads other than the checking one, and a move inside one window (from a browser's user-name
// field to its password field) changes no window handle: these are its only sign.
struct focus_news {
    std::atomic<std::uint64_t> count{0};

    void arrived() noexcept { count.fetch_add(1); }
};

// UI Automation calls this on threads of its own, and may still do so after the handler was
// removed: it only counts, through news it shares.
class focus_changed_handler final : public IUIAutomationFocusChangedEventHandler {
public:
    explicit focus_changed_handler(std::shared_ptr<focus_news> news) : m_news(std::move(news)) {}
    focus_changed_handler(const focus_changed_handler&) = delete;
    focus_changed_handler& operator=(const focus_changed_handler&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(id, __uuidof(IUnknown)) || IsEqualIID(id, __uuidof(IUIAutomationFocusChangedEventHandler))) {
            *object = static_cast<IUIAutomationFocusChangedEventHandler*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_references.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = m_references.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE HandleFocusChangedEvent(IUIAutomationElement* /*sender*/) override {
        m_news->arrived();
        return S_OK;
    }

private:
    ~focus_changed_handler() = default; // by Release only

    std::atomic<ULONG> m_references{1};
    std::shared_ptr<focus_news> m_news;
};

// Where the focus events of the listening thread go. Out of context, Windows calls the hook on the
// thread that set it, while that thread takes its messages; the call names the hook only.
thread_local focus_news* news_of_this_thread = nullptr;

void CALLBACK on_focus_event(HWINEVENTHOOK /*hook*/, DWORD /*event*/, HWND /*window*/, LONG /*object*/, LONG /*child*/,
                             DWORD /*thread*/, DWORD /*time*/) {
    if (news_of_this_thread != nullptr) {
        news_of_this_thread->arrived();
    }
}

// Every program's focus events (EVENT_OBJECT_FOCUS), heard out of context on a thread of their own:
// an in-context hook would load this program into every other one. Programs raise them for focus
// moves among elements that have no window of their own, a browser's fields among them, and this
// is what the Win32 check has where UI Automation is missing.
class focus_event_listener {
public:
    explicit focus_event_listener(std::shared_ptr<focus_news> news) {
        std::promise<DWORD> ready;
        auto hooked = ready.get_future();
        try {
            m_thread = std::thread(
                [news = std::move(news), ready = std::move(ready)]() mutable { listen(*news, std::move(ready)); });
        } catch (const std::system_error&) {
            return;
        }
        m_thread_id = hooked.get();
    }
    focus_event_listener(const focus_event_listener&) = delete;
    focus_event_listener& operator=(const focus_event_listener&) = delete;

    ~focus_event_listener() {
        if (m_thread_id != 0) {
            PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    // Tells the id of the listening thread once the hook is set, or 0 when it cannot be.
    static void listen(focus_news& news, std::promise<DWORD> ready) {
        name_this_thread(L"tovi-focus-events");
        MSG message;
        // The queue that the quit message is posted to exists from here on.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        news_of_this_thread = &news;
        HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, &on_focus_event, 0, 0,
                                             WINEVENT_OUTOFCONTEXT);
        ready.set_value(hook != nullptr ? GetCurrentThreadId() : 0);
        if (hook != nullptr) {
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                DispatchMessageW(&message);
            }
            UnhookWinEvent(hook);
        }
        news_of_this_thread = nullptr;
    }

    std::thread m_thread;
    DWORD m_thread_id = 0;
};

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
    bool multithreaded = false; // in COM's multithreaded apartment
    DWORD com_thread = 0;
    bool automation_looked_for = false;
    com_ptr<IUIAutomation> automation;
    com_ptr<IUIAutomationFocusChangedEventHandler> focus_handler;
    std::shared_ptr<focus_news> news = std::make_shared<focus_news>();
    std::unique_ptr<focus_event_listener> listener;
    // The focused control and the count of focus news the last check looked at, and those of the
    // answer in use.
    std::atomic<HWND> checked{nullptr};
    std::atomic<HWND> in_use{nullptr};
    std::atomic<std::uint64_t> news_checked{0};
    std::atomic<std::uint64_t> news_in_use{0};

    void start_com() {
        if (com_ready) {
            return;
        }
        const HRESULT outcome = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // A thread that already chose the other apartment still has COM, just not ours to undo.
        com_ready = SUCCEEDED(outcome) || outcome == RPC_E_CHANGED_MODE;
        com_to_undo = SUCCEEDED(outcome);
        multithreaded = SUCCEEDED(outcome);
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
        // Focus moves that UI Automation's own providers report, which may raise no system event.
        // Only in the multithreaded apartment: a single-threaded one would get the calls through its
        // message loop, which this thread does not run.
        if (!multithreaded) {
            return;
        }
        com_ptr<IUIAutomationFocusChangedEventHandler> handler(new focus_changed_handler(news));
        if (SUCCEEDED(automation->AddFocusChangedEventHandler(nullptr, handler.get()))) {
            focus_handler = std::move(handler);
        }
    }

    // Before the focus is read, so that a move from then on is news.
    void watch_focus() {
        if (!listener) {
            listener = std::make_unique<focus_event_listener>(news);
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
        if (focus_handler && automation) {
            automation->RemoveFocusChangedEventHandler(focus_handler.get());
        }
        focus_handler.reset();
        automation.reset();
        automation_looked_for = false;
        listener.reset();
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
    if (probe.method == secure_check_method::automation_first) {
        probe.look_for_automation();
    }
    probe.watch_focus();
    // Read before asking: a change during the question leaves news behind.
    probe.news_checked.store(probe.news->count.load());
    const auto focus = focused_control();
    probe.checked.store(focus.value_or(nullptr));
    if (probe.method == secure_check_method::automation_first) {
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
    const impl& probe = *m_impl;
    return probe.news->count.load() != probe.news_in_use.load() ||
           focused_control().value_or(nullptr) != probe.in_use.load();
}

void win32_secure_input_probe::settle() noexcept {
    m_impl->news_in_use.store(m_impl->news_checked.load());
    m_impl->in_use.store(m_impl->checked.load());
}

bool win32_secure_input_probe::uses_automation() const {
    return m_impl->automation != nullptr;
}

} // namespace tovi::detail
