#include "linux/shortcut_service_x11.hpp"

#include "base/key_table.hpp"
#include "linux/thread_name.hpp"
#include "platform/shortcut_core.hpp"
#include <hookwise/x11_layout.hpp>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace tovi::detail {

namespace {

struct code_entry {
    std::string_view code;
    unsigned evdev;
};

// clang-format off
constexpr auto evdev_codes = std::to_array<code_entry>({
#define TOVI_SHORTCUT_KEY(code, linux_key, keysym, windows) {code, linux_key},
#include "base/shortcut_keys.inc"
#undef TOVI_SHORTCUT_KEY
});
// clang-format on

static_assert(each_value_once(evdev_codes, [](const code_entry& entry) { return entry.evdev; }),
              "two entries of base/shortcut_keys.inc would grab the same key");

constexpr unsigned evdev_to_x11_keycode = 8;

// The error handler is process-wide and GDK has its own; errors on our connection are recorded
// here (the service thread is the only one that talks on it), all others go to the handler that
// was installed before ours.
std::atomic<Display*> trapped_display{nullptr};
std::atomic<int> trapped_error{Success};
XErrorHandler previous_handler = nullptr;
std::once_flag handler_installed;

int trap_errors(Display* display, XErrorEvent* event) {
    if (display == trapped_display.load()) {
        int expected = Success;
        trapped_error.compare_exchange_strong(expected, event->error_code);
        return 0;
    }
    return previous_handler != nullptr ? previous_handler(display, event) : 0;
}

// The modifier bit (Mod1…Mod5) that carries a keysym, from the server's modifier map.
unsigned modifier_mask_of(Display* display, KeySym keysym, unsigned fallback) {
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (keycode == 0 || map == nullptr) {
        if (map != nullptr) {
            XFreeModifiermap(map);
        }
        return fallback;
    }
    unsigned mask = fallback;
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) {
                mask = 1U << static_cast<unsigned>(modifier);
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

struct grab_key {
    unsigned keycode = 0;
    unsigned modifiers = 0; // X modifier mask without the lock variants
    auto operator<=>(const grab_key&) const = default;
};

// The registered combinations by code and modifiers, each with the keys grabbed for it under the
// layout of the moment (two keys of one layout may type the same character, as German's two minus
// keys).
using grab_table = shortcut_claims<std::pair<std::string_view, std::uint8_t>, std::vector<grab_key>>;

} // namespace

std::optional<unsigned> evdev_code_of(std::string_view code) {
    for (const auto& entry : evdev_codes) {
        if (entry.code == code) {
            return entry.evdev;
        }
    }
    return std::nullopt;
}

struct x11_shortcut_service::impl {
    Display* display = nullptr;
    Window root = 0;
    int wake_fd = -1;
    int min_keycode = 0;
    int max_keycode = 0;
    unsigned alt_mask = Mod1Mask;
    unsigned super_mask = Mod4Mask;
    unsigned num_lock_mask = Mod2Mask;
    std::thread thread;
    shortcut_service_thread own_thread;
    std::atomic<bool> stopping{false};

    std::mutex mutex; // guards handler, requests, finished and life
    handler on_shortcut;
    std::deque<std::function<void()>> requests;
    bool finished = false; // the thread has ended: requests run on the caller's thread
    shortcut_service_life life;

    int xkb_event = -1;

    // Service thread only.
    grab_table grabs;
    std::map<grab_key, Shortcut> grabbed; // every key grabbed, to what it answers
    std::map<unsigned, Shortcut> held;    // keycode → the combination whose press was reported
    bool layout_changed = false;

    ~impl() { stop(); }

    void stop() {
        if (thread.joinable()) {
            stopping.store(true);
            wake();
            thread.join();
        }
        const std::scoped_lock lock(mutex); // a late request runs inline under it
        if (life.running()) {
            life.stopped();
        }
        if (display != nullptr) {
            for (const auto& [key, shortcut] : grabbed) {
                for (const unsigned variant : lock_variants()) {
                    XUngrabKey(display, static_cast<int>(key.keycode), key.modifiers | variant, root);
                }
            }
            grabbed.clear();
            grabs.clear();
            XSync(display, False);
            trapped_display.store(nullptr);
            XCloseDisplay(display);
            display = nullptr;
        }
        if (wake_fd >= 0) {
            ::close(wake_fd);
            wake_fd = -1;
        }
    }

    void wake() const {
        const std::uint64_t one = 1;
        while (::write(wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    [[nodiscard]] std::array<unsigned, 4> lock_variants() const {
        return {0U, static_cast<unsigned>(LockMask), num_lock_mask, LockMask | num_lock_mask};
    }

    [[nodiscard]] unsigned x_modifiers(std::uint8_t modifiers) const {
        unsigned mask = 0;
        if ((modifiers & shortcut_modifier::alt) != 0) {
            mask |= alt_mask;
        }
        if ((modifiers & shortcut_modifier::control) != 0) {
            mask |= ControlMask;
        }
        if ((modifiers & shortcut_modifier::shift) != 0) {
            mask |= ShiftMask;
        }
        if ((modifiers & shortcut_modifier::super) != 0) {
            mask |= super_mask;
        }
        return mask;
    }

    // The keys the user sees the combination's key on: letters, digits and punctuation follow the
    // layout and group of the moment, as the capture names them; other keys are where they are.
    result<std::vector<grab_key>> keys_of(const Shortcut& shortcut) const {
        const auto evdev = evdev_code_of(shortcut.code);
        if (!evdev) {
            return std::unexpected("key not supported by the shortcut service");
        }
        const unsigned modifiers = x_modifiers(shortcut.modifiers);
        std::vector<grab_key> keys;
        if (const auto key = hookwise::key_named(shortcut.code)) {
            for (const auto keycode : hookwise::x11_keycodes_named(*key, display)) {
                keys.push_back(grab_key{keycode, modifiers});
            }
        }
        if (keys.empty()) {
            const unsigned keycode = *evdev + evdev_to_x11_keycode;
            if (keycode < static_cast<unsigned>(min_keycode) || keycode > static_cast<unsigned>(max_keycode)) {
                return std::unexpected("key not present on this keyboard");
            }
            keys.push_back(grab_key{keycode, modifiers});
        }
        return keys;
    }

    // Grabs every lock variant of one key and learns of a conflict synchronously.
    result<> grab_one(const grab_key& key) {
        std::vector<unsigned> done;
        for (const unsigned variant : lock_variants()) {
            trapped_error.store(Success);
            XGrabKey(display, static_cast<int>(key.keycode), key.modifiers | variant, root, False, GrabModeAsync,
                     GrabModeAsync);
            XSync(display, False);
            if (trapped_error.load() != Success) {
                const int error = trapped_error.load();
                for (const unsigned grabbed_variant : done) {
                    XUngrabKey(display, static_cast<int>(key.keycode), key.modifiers | grabbed_variant, root);
                }
                XSync(display, False);
                trapped_error.store(Success);
                return std::unexpected(error == BadAccess ? "combination held by another program"
                                                          : "combination cannot be grabbed");
            }
            done.push_back(variant);
        }
        return {};
    }

    // `release_held`: a press already reported is forgotten, as when the combination goes; kept
    // when only the layout moved it, so that its release still goes out.
    void ungrab_one(const grab_key& key, bool release_held = true) {
        for (const unsigned variant : lock_variants()) {
            XUngrabKey(display, static_cast<int>(key.keycode), key.modifiers | variant, root);
        }
        grabbed.erase(key);
        if (release_held) {
            held.erase(key.keycode);
        }
    }

    // Grabs the keys of one combination; all or none.
    result<std::vector<grab_key>> grab_keys(const Shortcut& shortcut) {
        auto keys = keys_of(shortcut);
        if (!keys) {
            return keys;
        }
        std::vector<grab_key> done;
        for (const auto& key : *keys) {
            if (grabbed.contains(key)) {
                continue; // a combination with the same name: ours already
            }
            if (auto grabbed_now = grab_one(key); !grabbed_now) {
                for (const auto& undo : done) {
                    ungrab_one(undo);
                }
                XSync(display, False);
                return std::unexpected(grabbed_now.error());
            }
            grabbed.emplace(key, shortcut);
            done.push_back(key);
        }
        return done;
    }

    // Service thread: grabs every lock variant and learns of a conflict synchronously.
    result<> grab_now(const Shortcut& shortcut) {
        return grabs.add(std::make_pair(shortcut.code, shortcut.modifiers), shortcut,
                         [this, &shortcut] { return grab_keys(shortcut); });
    }

    result<> ungrab_now(const Shortcut& shortcut) {
        if (!evdev_code_of(shortcut.code)) {
            return std::unexpected("key not supported by the shortcut service");
        }
        return grabs.remove(std::make_pair(shortcut.code, shortcut.modifiers), [this](grab_table::claim& claim) {
            for (const auto& key : claim.held) {
                ungrab_one(key);
            }
            XSync(display, False);
            trapped_error.store(Success);
        });
    }

    // A new keymap or group puts the combinations' characters on other keys: grab those instead.
    // A combination whose new keys another program holds keeps none until the layout changes again.
    void follow_layout() {
        layout_changed = false;
        // setxkbmap sends several notifications, and group switches change nothing for most
        // layouts: only combinations whose keys moved are grabbed again.
        std::vector<grab_table::claim*> moved;
        for (auto& [id, g] : grabs) {
            const auto keys = keys_of(g.shortcut);
            if (keys && *keys == g.held) {
                continue;
            }
            for (const auto& key : g.held) {
                ungrab_one(key, false);
            }
            g.held.clear();
            moved.push_back(&g);
        }
        for (grab_table::claim* g : moved) {
            if (auto keys = grab_keys(g->shortcut)) {
                g->held = std::move(*keys);
            }
        }
        XSync(display, False);
        trapped_error.store(Success);
    }

    result<> admits() {
        const std::scoped_lock lock(mutex);
        return life.admits();
    }

    // Runs the request on the service thread and waits for its answer.
    result<> on_service_thread(std::function<result<>()> request) {
        if (own_thread.here()) {
            return request();
        }
        auto task = std::make_shared<std::packaged_task<result<>()>>(std::move(request));
        auto answer = task->get_future();
        {
            const std::scoped_lock lock(mutex);
            if (finished) {
                if (display == nullptr) {
                    return fail(shortcut_service_stopped);
                }
                (*task)();
                return answer.get();
            }
            requests.emplace_back([task] { (*task)(); });
        }
        wake();
        return answer.get();
    }

    void report(const Shortcut& shortcut, shortcut_state state) {
        handler copy;
        {
            const std::scoped_lock lock(mutex);
            copy = on_shortcut;
        }
        if (!copy) {
            return;
        }
        // The service thread outlives any one press: a handler that throws loses that press only.
        try {
            copy(shortcut, state);
        } catch (...) {
        }
    }

    void handle(const XEvent& event) {
        if (xkb_event >= 0 && event.type == xkb_event) {
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify ||
                xkb.any.xkb_type == XkbStateNotify) {
                layout_changed = true;
            }
            return;
        }
        if (event.type != KeyPress && event.type != KeyRelease) {
            return;
        }
        const auto keycode = event.xkey.keycode;
        if (event.type == KeyRelease) {
            if (const auto it = held.find(keycode); it != held.end()) {
                const Shortcut shortcut = it->second;
                held.erase(it);
                report(shortcut, shortcut_state::released);
            }
            return;
        }
        // With detectable auto-repeat a held key sends presses only; one press is reported until
        // its release, so holding the combination does not toggle over and over.
        if (held.contains(keycode)) {
            return;
        }
        const unsigned relevant = ShiftMask | ControlMask | alt_mask | super_mask;
        const auto it = grabbed.find(grab_key{keycode, event.xkey.state & relevant});
        if (it == grabbed.end()) {
            return;
        }
        held.emplace(keycode, it->second);
        report(it->second, shortcut_state::pressed);
    }

    void run() {
        name_this_thread("tovi-shortcuts");
        own_thread.enter();
        std::array<pollfd, 2> fds{{{ConnectionNumber(display), POLLIN, 0}, {wake_fd, POLLIN, 0}}};
        while (!stopping.load()) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            if (layout_changed) {
                follow_layout();
            }
            std::deque<std::function<void()>> pending;
            {
                const std::scoped_lock lock(mutex);
                pending.swap(requests);
            }
            for (auto& request : pending) {
                request();
            }
            if (!pending.empty()) {
                continue; // a request may have queued events
            }
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                break;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                (void)::read(wake_fd, &count, sizeof count);
            }
        }
        // Requests still queued are answered so that no caller waits forever.
        const std::scoped_lock lock(mutex);
        finished = true;
        for (auto& request : requests) {
            request();
        }
        requests.clear();
        own_thread.leave();
    }
};

x11_shortcut_service::x11_shortcut_service() : m_impl(std::make_unique<impl>()) {}

x11_shortcut_service::~x11_shortcut_service() = default;

void x11_shortcut_service::stop() {
    m_impl->stop();
}

bool x11_shortcut_service::start(handler on_shortcut) {
    {
        const std::scoped_lock lock(m_impl->mutex);
        m_impl->on_shortcut = std::move(on_shortcut);
    }
    if (m_impl->display != nullptr) {
        return true;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        XCloseDisplay(display);
        return false;
    }
    std::call_once(handler_installed, [] { previous_handler = XSetErrorHandler(trap_errors); });
    trapped_display.store(display);

    m_impl->display = display;
    m_impl->wake_fd = wake_fd;
    m_impl->root = DefaultRootWindow(display);
    XDisplayKeycodes(display, &m_impl->min_keycode, &m_impl->max_keycode);
    m_impl->alt_mask = modifier_mask_of(display, XK_Alt_L, Mod1Mask);
    m_impl->super_mask = modifier_mask_of(display, XK_Super_L, Mod4Mask);
    m_impl->num_lock_mask = modifier_mask_of(display, XK_Num_Lock, Mod2Mask);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    int xkb_opcode = 0;
    int xkb_error = 0;
    int xkb_major = XkbMajorVersion;
    int xkb_minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &xkb_opcode, &m_impl->xkb_event, &xkb_error, &xkb_major, &xkb_minor)) {
        XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    } else {
        m_impl->xkb_event = -1;
    }
    XSync(display, False);
    // A service stopped before runs again: its new thread must not take the old stop for its own.
    m_impl->stopping.store(false);
    {
        const std::scoped_lock lock(m_impl->mutex);
        m_impl->finished = false;
    }
    try {
        m_impl->thread = std::thread([this] { m_impl->run(); });
    } catch (const std::system_error&) {
        m_impl->stop();
        return false;
    }
    const std::scoped_lock lock(m_impl->mutex);
    m_impl->life.started();
    return true;
}

result<> x11_shortcut_service::register_shortcut(const Shortcut& shortcut) {
    if (auto admitted = m_impl->admits(); !admitted) {
        return admitted;
    }
    return m_impl->on_service_thread([this, shortcut] { return m_impl->grab_now(shortcut); });
}

result<> x11_shortcut_service::unregister_shortcut(const Shortcut& shortcut) {
    if (auto admitted = m_impl->admits(); !admitted) {
        return admitted;
    }
    return m_impl->on_service_thread([this, shortcut] { return m_impl->ungrab_now(shortcut); });
}

std::unique_ptr<shortcut_service> make_x11_shortcut_service() {
    return std::make_unique<x11_shortcut_service>();
}

} // namespace tovi::detail
