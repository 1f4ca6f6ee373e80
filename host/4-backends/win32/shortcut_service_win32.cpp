#include "win32/shortcut_service_win32.hpp"

#include "base/key_table.hpp"
#include "platform/shortcut_core.hpp"
#include "win32/thread_name.hpp"

#include <windows.h>

#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tovi::detail {

namespace {

struct code_key {
    std::string_view code;
    win32_key key;
};

constexpr win32_key scan(unsigned scan_code) {
    return {scan_code, 0};
}

constexpr win32_key vk(unsigned virtual_key) {
    return {0, virtual_key};
}

constexpr win32_key no_hot_key{};

// clang-format off
constexpr auto keys = std::to_array<code_key>({
#define TOVI_SHORTCUT_KEY(code, linux_key, keysym, windows) {code, windows},
#include "base/shortcut_keys.inc"
#undef TOVI_SHORTCUT_KEY
});
// clang-format on

constexpr auto unset = [](unsigned value) { return value == 0; };
static_assert(each_value_once(
                  keys, [](const code_key& entry) { return entry.key.scan_code; }, unset),
              "two entries of base/shortcut_keys.inc on one place of the keyboard");
static_assert(each_value_once(
                  keys, [](const code_key& entry) { return entry.key.virtual_key; }, unset),
              "two entries of base/shortcut_keys.inc on one virtual key");

constexpr std::string_view unsupported_key = "key not supported by the shortcut service";
constexpr std::string_view absent_key = "key not present on this keyboard";

// Hot-key ids an application may use.
constexpr int first_id = 0x0001;
constexpr int last_id = 0xBFFF;

// How often a held combination's key is looked at until it goes up.
constexpr UINT release_poll_ms = 15;

UINT hot_key_modifiers(std::uint8_t modifiers) {
    UINT mask = 0;
    if ((modifiers & shortcut_modifier::alt) != 0) {
        mask |= MOD_ALT;
    }
    if ((modifiers & shortcut_modifier::control) != 0) {
        mask |= MOD_CONTROL;
    }
    if ((modifiers & shortcut_modifier::shift) != 0) {
        mask |= MOD_SHIFT;
    }
    if ((modifiers & shortcut_modifier::super) != 0) {
        mask |= MOD_WIN;
    }
    return mask;
}

struct hot_key {
    UINT modifiers = 0;
    UINT virtual_key = 0;
    auto operator<=>(const hot_key&) const = default;
};

// What is registered, with the hot-key id each was registered under.
using hot_key_table = shortcut_claims<hot_key, int>;

struct request {
    std::function<result<>()> work;
    std::promise<result<>> answer;
};

struct handle_closer {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using unique_handle = std::unique_ptr<void, handle_closer>;

} // namespace

std::optional<win32_key> win32_key_of(std::string_view code) {
    for (const auto& entry : keys) {
        if (entry.code == code) {
            return entry.key;
        }
    }
    return std::nullopt;
}

result<unsigned> virtual_key_of(std::string_view code) {
    const auto key = win32_key_of(code);
    if (!key || (key->scan_code == 0 && key->virtual_key == 0)) {
        return fail(unsupported_key);
    }
    if (key->scan_code == 0) {
        return key->virtual_key;
    }
    const UINT virtual_key = MapVirtualKeyW(key->scan_code, MAPVK_VSC_TO_VK);
    if (virtual_key == 0) {
        return fail(absent_key);
    }
    return virtual_key;
}

namespace {

// One run of the service thread, from start to stop, shared by the service and the thread. A
// thread cannot join itself: std::thread::join throws there, and a std::thread destroyed while
// joinable ends the program. So a stop or a destruction from inside the handler detaches the
// thread, and its share of the run keeps alive all that the loop still touches until the
// handler returns to it and it ends.
struct service_run {
    unique_handle stop_event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    unique_handle wake_event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    shortcut_service_thread own_thread;
    std::atomic<bool> stopping{false};

    std::mutex mutex; // guards on_shortcut, requests and life
    shortcut_service::handler on_shortcut;
    std::deque<std::shared_ptr<request>> requests;
    shortcut_service_life life; // stopped once the thread takes no more requests

    // Service thread only.
    hot_key_table registered;
    std::map<UINT, Shortcut> held; // virtual key → the combination whose press went out
    UINT_PTR poll_timer = 0;
    int next_id = first_id;

    [[nodiscard]] bool on_thread() const { return own_thread.here(); }

    // Any thread; the thread's own loop ends once the handler it runs returns.
    void request_stop() {
        stopping.store(true);
        SetEvent(stop_event.get());
    }

    int free_id() {
        for (int tries = 0; tries <= last_id - first_id; ++tries) {
            const int id = next_id;
            next_id = next_id == last_id ? first_id : next_id + 1;
            bool used = false;
            for (const auto& [key, r] : registered) {
                used = used || r.held == id;
            }
            if (!used) {
                return id;
            }
        }
        return 0;
    }

    static result<hot_key> key_of(const Shortcut& shortcut) {
        const auto virtual_key = virtual_key_of(shortcut.code);
        if (!virtual_key) {
            return std::unexpected(virtual_key.error());
        }
        return hot_key{hot_key_modifiers(shortcut.modifiers), *virtual_key};
    }

    result<> register_now(const Shortcut& shortcut) {
        const auto key = key_of(shortcut);
        if (!key) {
            return std::unexpected(key.error());
        }
        return registered.add(*key, shortcut, [this, &key]() -> result<int> {
            const int id = free_id();
            if (id == 0) {
                return fail("combination cannot be grabbed");
            }
            // Without MOD_NOREPEAT a held combination would be reported over and over.
            if (RegisterHotKey(nullptr, id, key->modifiers | MOD_NOREPEAT, key->virtual_key) == FALSE) {
                return fail(GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED ? "combination held by another program"
                                                                              : "combination cannot be grabbed");
            }
            return id;
        });
    }

    result<> unregister_now(const Shortcut& shortcut) {
        const auto key = key_of(shortcut);
        if (!key) {
            return std::unexpected(key.error());
        }
        // A press already reported still gets its release.
        return registered.remove(*key, [](hot_key_table::claim& claim) { UnregisterHotKey(nullptr, claim.held); });
    }

    result<> call(std::function<result<>()> work) {
        auto pending = std::make_shared<request>();
        auto answer = pending->answer.get_future();
        const bool here = on_thread();
        {
            const std::scoped_lock lock(mutex);
            if (auto admitted = life.admits(); !admitted) {
                return admitted;
            }
            if (!here) {
                pending->work = std::move(work);
                requests.push_back(pending);
            }
        }
        if (here) {
            return work();
        }
        SetEvent(wake_event.get());
        return answer.get();
    }

    // The shortcut is a copy: the handler may unregister it or stop the service, which takes the
    // service's own out of the table.
    void report(Shortcut shortcut, shortcut_state state) {
        shortcut_service::handler copy;
        {
            const std::scoped_lock lock(mutex);
            copy = on_shortcut;
        }
        if (!copy || stopping.load()) {
            return;
        }
        // The service thread outlives any one press: a handler that throws loses that press only.
        try {
            copy(shortcut, state);
        } catch (...) {
        }
    }

    void on_hot_key(int id) {
        for (const auto& [key, r] : registered) {
            if (r.held != id) {
                continue;
            }
            if (held.contains(key.virtual_key)) {
                return;
            }
            held.emplace(key.virtual_key, r.shortcut);
            if (poll_timer == 0) {
                poll_timer = SetTimer(nullptr, 0, release_poll_ms, nullptr);
            }
            // The handler may change the table: nothing of it is used after.
            report(r.shortcut, shortcut_state::pressed);
            return;
        }
    }

    void poll_held() {
        std::vector<Shortcut> released;
        for (auto it = held.begin(); it != held.end();) {
            // The high bit tells that the key is down now, whichever thread has the keyboard.
            if ((static_cast<unsigned short>(GetAsyncKeyState(static_cast<int>(it->first))) & 0x8000U) != 0) {
                ++it;
                continue;
            }
            released.push_back(it->second);
            it = held.erase(it);
        }
        if (held.empty() && poll_timer != 0) {
            KillTimer(nullptr, poll_timer);
            poll_timer = 0;
        }
        // Reported once the table is settled, since a handler that stops the service empties it.
        for (const auto& shortcut : released) {
            report(shortcut, shortcut_state::released);
        }
    }

    void run_requests() {
        std::deque<std::shared_ptr<request>> pending;
        {
            const std::scoped_lock lock(mutex);
            pending.swap(requests);
        }
        for (const auto& r : pending) {
            r->answer.set_value(r->work());
        }
    }

    // Service thread: every hot key back to the desktop, and no caller left waiting.
    void let_go() {
        for (const auto& [key, r] : registered) {
            UnregisterHotKey(nullptr, r.held);
        }
        registered.clear();
        held.clear();
        if (poll_timer != 0) {
            KillTimer(nullptr, poll_timer);
            poll_timer = 0;
        }
        std::deque<std::shared_ptr<request>> late;
        {
            const std::scoped_lock lock(mutex);
            life.stopped();
            late.swap(requests);
        }
        for (const auto& r : late) {
            r->answer.set_value(fail(shortcut_service_stopped));
        }
    }

    void run(std::promise<void> ready) {
        name_this_thread(L"tovi-shortcuts");
        own_thread.enter();
        MSG message;
        // Hot keys are posted to the queue of the thread that registered them; it exists from here on.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        ready.set_value();
        const std::array<HANDLE, 2> events{stop_event.get(), wake_event.get()};
        bool running = true;
        while (running && !stopping.load()) {
            const DWORD woken = MsgWaitForMultipleObjectsEx(static_cast<DWORD>(events.size()), events.data(), INFINITE,
                                                            QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) {
                break;
            }
            if (woken == WAIT_OBJECT_0 + 1) {
                run_requests();
            }
            while (running && !stopping.load() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
                if (message.message == WM_QUIT) {
                    running = false;
                } else if (message.message == WM_HOTKEY) {
                    on_hot_key(static_cast<int>(message.wParam));
                } else if (message.message == WM_TIMER && message.hwnd == nullptr) {
                    poll_held();
                } else {
                    DispatchMessageW(&message);
                }
            }
        }
        let_go();
        own_thread.leave();
    }
};

} // namespace

struct win32_shortcut_service::impl {
    std::mutex mutex;                 // guards run and thread
    std::shared_ptr<service_run> run; // the latest; null until the first start
    std::thread thread;

    ~impl() { stop(); }

    std::shared_ptr<service_run> latest() {
        const std::scoped_lock lock(mutex);
        return run;
    }

    void stop() {
        std::shared_ptr<service_run> current;
        std::thread other;
        {
            const std::scoped_lock lock(mutex);
            current = run;
            if (!current) {
                return;
            }
            if (!current->on_thread()) {
                other = std::move(thread);
            } else if (thread.joinable() && thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            }
        }
        current->request_stop();
        if (current->on_thread()) {
            // The hot keys are this thread's, so they go back at once: a shortcut the handler
            // registers next, in a service of its own, is free.
            current->let_go();
            return;
        }
        if (other.joinable()) {
            other.join();
        }
    }

    result<> call(result<> (*work)(service_run&, const Shortcut&), const Shortcut& shortcut) {
        const auto current = latest();
        if (!current) {
            return fail(shortcut_service_not_started);
        }
        return current->call([&run = *current, work, shortcut] { return work(run, shortcut); });
    }
};

win32_shortcut_service::win32_shortcut_service() : m_impl(std::make_unique<impl>()) {}

win32_shortcut_service::~win32_shortcut_service() = default;

bool win32_shortcut_service::start(handler on_shortcut) {
    impl& s = *m_impl;
    if (const auto current = s.latest()) {
        const std::scoped_lock lock(current->mutex);
        if (current->life.running()) {
            current->on_shortcut = std::move(on_shortcut);
            return true;
        }
    }
    auto fresh = std::make_shared<service_run>();
    if (fresh->stop_event == nullptr || fresh->wake_event == nullptr) {
        return false;
    }
    fresh->on_shortcut = std::move(on_shortcut);
    fresh->life.started();
    std::thread ended;
    {
        const std::scoped_lock lock(s.mutex);
        ended = std::move(s.thread);
    }
    // A loop that ended by itself; one stopped from its handler was detached.
    if (ended.joinable()) {
        ended.join();
    }
    std::promise<void> ready;
    auto started = ready.get_future();
    std::thread thread;
    try {
        thread = std::thread([fresh, ready = std::move(ready)]() mutable { fresh->run(std::move(ready)); });
    } catch (const std::system_error&) {
        return false;
    }
    started.wait();
    const std::scoped_lock lock(s.mutex);
    s.run = std::move(fresh);
    s.thread = std::move(thread);
    return true;
}

result<> win32_shortcut_service::register_shortcut(const Shortcut& shortcut) {
    return m_impl->call([](service_run& run, const Shortcut& s) { return run.register_now(s); }, shortcut);
}

result<> win32_shortcut_service::unregister_shortcut(const Shortcut& shortcut) {
    return m_impl->call([](service_run& run, const Shortcut& s) { return run.unregister_now(s); }, shortcut);
}

void win32_shortcut_service::stop() {
    m_impl->stop();
}

} // namespace tovi::detail
