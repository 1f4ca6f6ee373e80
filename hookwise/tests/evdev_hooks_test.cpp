#include "evdev/devices.hpp"
#include "evdev/evdev.hpp"
#include <hookwise/hookwise.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace hookwise {
namespace {

using namespace std::chrono_literals;
using detail::evdev::capabilities;
using detail::evdev::key_state;

// Keys named after a fixed layout, with nothing asked of a display or the system.
detail::evdev::layout_source fixed_layout(std::string layout, std::string options = {}) {
    return detail::evdev::layout_source{false, false, {std::move(layout), {}, std::move(options), {}}};
}

detail::evdev::layout_source us_layout() {
    return fixed_layout("us");
}

std::string describe(const KeyId& key) {
    if (const auto* known = std::get_if<Key>(&key)) {
        return std::string(key_name(*known));
    }
    return "OtherKey(" + std::to_string(std::get<OtherKey>(key).code) + ")";
}

// One line per event, so a failure shows the whole sequence as received.
std::string describe(const HookEvent& event) {
    constexpr const char* buttons[] = {"Left", "Right", "Middle"};
    switch (event.kind) {
    case HookEventKind::KeyPress:
        return "press " + describe(event.key);
    case HookEventKind::KeyRelease:
        return "release " + describe(event.key);
    case HookEventKind::ButtonPress:
        return std::string("press button ") + buttons[static_cast<int>(event.button)];
    case HookEventKind::ButtonRelease:
        return std::string("release button ") + buttons[static_cast<int>(event.button)];
    }
    return "?";
}

std::vector<std::string> describe(const std::vector<HookEvent>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events) {
        lines.push_back(describe(event));
    }
    return lines;
}

// Collects what the hook thread reports, for the test thread to wait on.
class recorder {
public:
    HookCallback callback() {
        return std::make_shared<const std::function<void(const HookEvent&)>>([this](const HookEvent& event) {
            {
                std::lock_guard lock(m_mutex);
                m_events.push_back(event);
            }
            m_changed.notify_all();
        });
    }

    // Waits until `count` events arrived (or the timeout passed) and takes them all.
    std::vector<HookEvent> take(std::size_t count, std::chrono::milliseconds timeout = 2000ms) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
        return std::exchange(m_events, {});
    }

    std::vector<std::string> take_lines(std::size_t count) { return describe(take(count)); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HookEvent> m_events;
};

input_event record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

const input_event syn = record(EV_SYN, SYN_REPORT, 0);
const input_event syn_dropped = record(EV_SYN, SYN_DROPPED, 0);

// A key or button transition in a frame of its own, as the kernel sends it.
std::vector<input_event> key(std::uint16_t code, std::int32_t value) {
    return {record(EV_KEY, code, value), syn};
}

std::vector<input_event> tap(std::uint16_t code) {
    return {record(EV_KEY, code, 1), syn, record(EV_KEY, code, 0), syn};
}

capabilities with_keys(std::initializer_list<unsigned> codes) {
    capabilities caps;
    for (const unsigned code : codes) {
        caps.keys.set(code);
    }
    return caps;
}

capabilities keyboard() {
    capabilities caps;
    for (unsigned code = KEY_ESC; code <= KEY_MICMUTE; ++code) {
        caps.keys.set(code);
    }
    return caps;
}

capabilities mouse() {
    auto caps = with_keys({BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA});
    for (const unsigned axis : {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL}) {
        caps.relative.set(axis);
    }
    return caps;
}

// 3840 by 960 units: the scale differs per axis, 0.5 across and 2 down.
capabilities touchpad() {
    auto caps = with_keys({BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP});
    caps.absolute.set(ABS_X);
    caps.absolute.set(ABS_Y);
    caps.x = {0, 3840};
    caps.y = {0, 960};
    return caps;
}

capabilities power_button() {
    return with_keys({KEY_POWER});
}

// A temporary device directory whose nodes are FIFOs: the test writes input_event
// records into them and answers the capability and key-state queries for them.
class device_dir {
public:
    device_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hookwise-evdev-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    device_dir(const device_dir&) = delete;
    device_dir& operator=(const device_dir&) = delete;
    ~device_dir() {
        for (auto& [name, fd] : m_writers) {
            ::close(fd);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

    detail::evdev::options options() const {
        detail::evdev::options options;
        options.directory = m_path;
        options.query.capabilities_of = [state = m_state](int, std::string_view name) -> std::optional<capabilities> {
            std::lock_guard lock(state->mutex);
            const auto it = state->caps.find(name);
            return it != state->caps.end() ? std::optional(it->second) : std::nullopt;
        };
        options.query.keys_down = [state = m_state](int, std::string_view name) -> std::optional<key_state> {
            std::lock_guard lock(state->mutex);
            const auto it = state->keys_down.find(name);
            return it != state->keys_down.end() ? std::optional(it->second) : std::nullopt;
        };
        return options;
    }

    // Creates the node; records written before a reader opens it wait in the FIFO.
    void plug(const std::string& name, const capabilities& caps) {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->caps[name] = caps;
        }
        const auto node = m_path / name;
        ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
        // Read-write, so the writer never waits for a reader and the reader sees no
        // hang-up until the test closes it.
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        m_writers[name] = fd;
    }

    // Creates the node as the kernel does before udev grants access to it.
    void plug_unreadable(const std::string& name, const capabilities& caps) {
        // Made elsewhere and moved in, so the test's own writer can open it first.
        const std::string staging = "staging-" + name;
        plug(staging, caps);
        ASSERT_EQ(::chmod((m_path / staging).c_str(), 0), 0);
        ASSERT_EQ(::rename((m_path / staging).c_str(), (m_path / name).c_str()), 0);
        std::lock_guard lock(m_state->mutex);
        m_state->caps[name] = caps;
        m_writers[name] = m_writers.at(staging);
        m_writers.erase(staging);
    }

    void make_readable(const std::string& name) { ASSERT_EQ(::chmod((m_path / name).c_str(), 0600), 0); }

    void send(const std::string& name, const std::vector<input_event>& records) {
        const auto bytes = records.size() * sizeof(input_event);
        ASSERT_LE(bytes, std::size_t{PIPE_BUF}) << "one write, so the reader gets the records together";
        ASSERT_EQ(::write(m_writers.at(name), records.data(), bytes), static_cast<ssize_t>(bytes));
    }

    // As send, for a writer that outpaces the reader: a full FIFO takes what fits.
    void send_unchecked(const std::string& name, const std::vector<input_event>& records) {
        [[maybe_unused]] const auto written =
            ::write(m_writers.at(name), records.data(), records.size() * sizeof(input_event));
    }

    void set_keys_down(const std::string& name, const key_state& down) {
        std::lock_guard lock(m_state->mutex);
        m_state->keys_down[name] = down;
    }

    // The node disappears from the directory; a reader holding it sees nothing on its fd.
    void remove_node(const std::string& name) { ASSERT_EQ(::unlink((m_path / name).c_str()), 0); }

    // The stream ends: the reader's fd hangs up while the node stays in the directory.
    void hang_up(const std::string& name) {
        ::close(m_writers.at(name));
        m_writers.erase(name);
    }

private:
    struct fake_state {
        std::mutex mutex;
        std::map<std::string, capabilities, std::less<>> caps;
        std::map<std::string, key_state, std::less<>> keys_down;
    };

    std::filesystem::path m_path;
    std::shared_ptr<fake_state> m_state = std::make_shared<fake_state>();
    std::map<std::string, int> m_writers;
};

// Root opens any file whatever its mode. A test that needs a refusal drops that power on
// its own thread while it starts the capture, whose thread inherits the lack of it.
class without_permission_override {
public:
    without_permission_override() {
        ::syscall(SYS_capget, &m_header, m_saved.data());
        auto reduced = m_saved;
        reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, reduced.data());
    }
    without_permission_override(const without_permission_override&) = delete;
    without_permission_override& operator=(const without_permission_override&) = delete;
    ~without_permission_override() { ::syscall(SYS_capset, &m_header, m_saved.data()); }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> m_saved{};
};

std::vector<input_event> concat(std::initializer_list<std::vector<input_event>> parts) {
    std::vector<input_event> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(evdev_classify, keyboards_and_pointers_are_told_apart_by_their_capabilities) {
    struct classify_case {
        const char* label;
        capabilities caps;
        bool keyboard;
        bool pointer;
    };
    auto accelerometer = capabilities{};
    accelerometer.absolute.set(ABS_X);
    accelerometer.absolute.set(ABS_Y);
    accelerometer.absolute.set(ABS_Z);
    auto joystick = with_keys({BTN_TRIGGER, BTN_THUMB});
    joystick.absolute.set(ABS_X);
    joystick.absolute.set(ABS_Y);
    auto touchscreen = with_keys({BTN_TOUCH});
    touchscreen.absolute.set(ABS_X);
    touchscreen.absolute.set(ABS_Y);
    auto tablet = with_keys({BTN_TOOL_PEN, BTN_TOUCH, BTN_STYLUS});
    tablet.absolute = touchscreen.absolute;
    auto trackball = capabilities{};
    trackball.relative.set(REL_X);
    trackball.relative.set(REL_Y);
    auto combo = keyboard();
    combo.keys |= mouse().keys;
    combo.relative = mouse().relative;

    const classify_case cases[] = {
        {"full keyboard", keyboard(), true, false},
        {"only the letter A", with_keys({KEY_A}), true, false},
        {"only Space", with_keys({KEY_SPACE}), true, false},
        {"only Enter", with_keys({KEY_ENTER}), true, false},
        {"mouse", mouse(), false, true},
        {"button without motion", with_keys({BTN_LEFT}), false, true},
        {"motion without buttons", trackball, false, true},
        {"touchpad", touchpad(), false, true},
        {"touchscreen", touchscreen, false, true},
        {"pen tablet", tablet, false, true},
        {"keyboard with a pointing stick on one node", combo, true, true},
        {"power button", power_button(), false, false},
        {"lid switch and sound jack: switches only", capabilities{}, false, false},
        {"media keys", with_keys({KEY_MUTE, KEY_VOLUMEDOWN, KEY_VOLUMEUP, KEY_PLAYPAUSE}), false, false},
        {"accelerometer", accelerometer, false, false},
        {"joystick", joystick, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto roles = detail::evdev::classify(c.caps);
        EXPECT_EQ(roles.keyboard, c.keyboard);
        EXPECT_EQ(roles.pointer, c.pointer);
    }
}

class evdev_capture : public testing::Test {
protected:
    std::expected<HookHandle, StartError> start(recorder& events, detail::start_options start = {}) {
        return start_with(events.callback(), std::move(start));
    }

    std::expected<HookHandle, StartError> start_with(HookCallback callback, detail::start_options start = {},
                                                     detail::evdev::layout_source layout = us_layout(),
                                                     bool follow_session = false) {
        // Far beyond any start: an answer that comes at all came without waiting for the deadline.
        if (start.handshake_timeout == detail::start_options{}.handshake_timeout) {
            start.handshake_timeout = 30s;
        }
        return detail::start_evdev_hooks(std::move(callback), detail::evdev_start{std::move(start), dir.options(),
                                                                                  std::move(layout), follow_session});
    }

    device_dir dir;
};

TEST_F(evdev_capture, typed_keys_arrive_as_presses_and_releases_with_their_identity) {
    struct key_case {
        const char* label;
        std::uint16_t code;
        const char* expected;
    };
    const key_case cases[] = {
        {"letter h", KEY_H, "KeyH"},
        {"letter q", KEY_Q, "KeyQ"},
        {"letter z", KEY_Z, "KeyZ"},
        {"digit 1", KEY_1, "Digit1"},
        {"left Shift", KEY_LEFTSHIFT, "ShiftLeft"},
        {"right Shift", KEY_RIGHTSHIFT, "ShiftRight"},
        {"right Alt", KEY_RIGHTALT, "AltRight"},
        {"Space", KEY_SPACE, "Space"},
        {"keypad 7", KEY_KP7, "Numpad7"},
        {"keypad asterisk", KEY_KPASTERISK, "NumpadMultiply"},
        {"keypad Enter reports Enter", KEY_KPENTER, "Enter"},
        {"keypad decimal", KEY_KPDOT, "NumpadDecimal"},
        {"Up", KEY_UP, "ArrowUp"},
        {"Left", KEY_LEFT, "ArrowLeft"},
        {"Compose is the menu key", KEY_COMPOSE, "ContextMenu"},
        {"the extra ISO key", KEY_102ND, "IntlBackslash"},
        {"F24", KEY_F24, "F24"},
        {"mute is outside the table: its X key code", KEY_MUTE, "OtherKey(121)"},
        {"microphone mute, beyond an X key code's byte", KEY_MICMUTE, "OtherKey(256)"},
    };
    dir.plug("event3", keyboard());
    recorder events;
    auto handle = start(events);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dir.send("event3", tap(c.code));
        const std::vector<std::string> expected = {std::string("press ") + c.expected,
                                                   std::string("release ") + c.expected};
        EXPECT_EQ(events.take_lines(2), expected);
    }
}

TEST_F(evdev_capture, a_word_typed_in_one_burst_keeps_its_order_and_timestamps_are_taken_at_read_time) {
    dir.plug("event0", keyboard());
    recorder events;
    auto handle = start(events);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    // "Hi" with the left Shift, then "!" with the right one, as one read's worth of records.
    const auto before = std::chrono::steady_clock::now();
    dir.send("event0", concat({key(KEY_LEFTSHIFT, 1), tap(KEY_H), key(KEY_LEFTSHIFT, 0), tap(KEY_I),
                               key(KEY_RIGHTSHIFT, 1), tap(KEY_1), key(KEY_RIGHTSHIFT, 0)}));
    const auto got = events.take(10);
    const std::vector<std::string> expected = {
        "press ShiftLeft", "press KeyH",       "release KeyH", "release ShiftLeft", "press KeyI",
        "release KeyI",    "press ShiftRight", "press Digit1", "release Digit1",    "release ShiftRight",
    };
    EXPECT_EQ(describe(got), expected);
    for (const auto& event : got) {
        // The records carry the kernel's wall-clock time, here zero; the callback gets steady time.
        EXPECT_GE(event.time, before);
        EXPECT_LE(event.time, std::chrono::steady_clock::now());
    }
}

TEST_F(evdev_capture, kernel_repeats_are_reported_as_the_x11_capture_reports_its_repeats) {
    struct step {
        std::vector<input_event> records; // one write, read on its own when a report is awaited
        std::vector<std::string> expected;
    };
    struct repeat_case {
        const char* label;
        std::vector<step> steps;
    };
    const repeat_case cases[] = {
        {"each repeat of a held letter is one more press",
         {{key(KEY_J, 1), {"press KeyJ"}},
          {key(KEY_J, 2), {"press KeyJ"}},
          {key(KEY_J, 2), {"press KeyJ"}},
          {key(KEY_J, 0), {"release KeyJ"}}}},
        {"repeats queued during a stall count once",
         {{concat({key(KEY_K, 1), key(KEY_K, 2), key(KEY_K, 2), key(KEY_K, 2), key(KEY_K, 2), key(KEY_K, 0)}),
           {"press KeyK", "press KeyK", "release KeyK"}}}},
        {"modifiers and locks do not repeat",
         {{key(KEY_LEFTSHIFT, 1), {"press ShiftLeft"}},
          {key(KEY_LEFTSHIFT, 2), {}},
          {key(KEY_LEFTSHIFT, 0), {"release ShiftLeft"}},
          {key(KEY_CAPSLOCK, 1), {"press CapsLock"}},
          {key(KEY_CAPSLOCK, 2), {}},
          {key(KEY_CAPSLOCK, 0), {"release CapsLock"}}}},
        {"a key held since before the start repeats and then releases",
         {{key(KEY_L, 2), {"press KeyL"}}, {key(KEY_L, 0), {"release KeyL"}}}},
    };
    dir.plug("event0", keyboard());
    recorder events;
    auto handle = start(events);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& s : c.steps) {
            dir.send("event0", s.records);
            // A step that yields nothing is checked by the next: anything it wrongly
            // reported would come first there.
            if (!s.expected.empty()) {
                EXPECT_EQ(events.take_lines(s.expected.size()), s.expected);
            }
        }
    }
}

TEST_F(evdev_capture, left_right_and_middle_buttons_arrive_while_wheel_motion_side_buttons_and_touches_do_not) {
    dir.plug("event0", mouse());
    dir.plug("event1", touchpad());
    dir.plug("event2", keyboard()); // without one the capture does not start
    recorder events;
    auto handle = start(events);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    // Whatever of this were reported would come before the clicks that follow on each device.
    dir.send("event0",
             {record(EV_REL, REL_X, 25), record(EV_REL, REL_Y, -7), syn, record(EV_REL, REL_WHEEL, -1), syn,
              record(EV_REL, REL_HWHEEL, 1), syn, record(EV_KEY, BTN_SIDE, 1), syn, record(EV_KEY, BTN_SIDE, 0), syn,
              record(EV_KEY, BTN_EXTRA, 1), syn, record(EV_KEY, BTN_EXTRA, 0), syn});
    dir.send("event0", concat({key(BTN_LEFT, 1), key(BTN_RIGHT, 1), key(BTN_MIDDLE, 1), key(BTN_MIDDLE, 0),
                               key(BTN_RIGHT, 0), key(BTN_LEFT, 0)}));
    EXPECT_EQ(events.take_lines(6),
              (std::vector<std::string>{"press button Left", "press button Right", "press button Middle",
                                        "release button Middle", "release button Right", "release button Left"}));

    // A tap on the touchpad is the compositor's click, not the device's; pressing the pad down is.
    dir.send("event1", {record(EV_KEY, BTN_TOUCH, 1), record(EV_KEY, BTN_TOOL_FINGER, 1), record(EV_ABS, ABS_X, 1000),
                        record(EV_ABS, ABS_Y, 400), syn, record(EV_ABS, ABS_X, 1010), syn, record(EV_KEY, BTN_TOUCH, 0),
                        record(EV_KEY, BTN_TOOL_FINGER, 0), syn});
    dir.send("event1", concat({key(BTN_LEFT, 1), key(BTN_LEFT, 0)}));
    EXPECT_EQ(events.take_lines(2), (std::vector<std::string>{"press button Left", "release button Left"}));
}

TEST_F(evdev_capture, devices_that_are_neither_keyboard_nor_pointer_are_not_read) {
    // Read first when read at all, so anything they reported would precede the keyboard's tap.
    dir.plug("event0", power_button());
    dir.plug("event1", capabilities{});
    dir.plug("event2", keyboard());
    recorder events;
    auto handle = start(events);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    dir.send("event0", tap(KEY_POWER));
    dir.send("event1", {record(EV_SW, SW_LID, 1), syn});
    dir.send("event2", tap(KEY_A));
    EXPECT_EQ(events.take_lines(2), (std::vector<std::string>{"press KeyA", "release KeyA"}));
}

TEST(evdev_hotplug, keyboards_plugged_in_and_pulled_out_mid_typing) {
    struct pull_case {
        const char* label;
        void (device_dir::*pull)(const std::string&);
    };
    const pull_case cases[] = {
        {"the node is deleted", &device_dir::remove_node},
        {"the stream hangs up", &device_dir::hang_up},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        device_dir devices;
        devices.plug("event0", keyboard());
        devices.plug("event1", mouse());
        recorder events;
        auto handle = detail::start_evdev_hooks(events.callback(),
                                                detail::evdev_start{{}, devices.options(), us_layout(), false});
        ASSERT_TRUE(handle.has_value()) << handle.error().text;

        // A second keyboard while the first is in use; its node appears after the start.
        devices.send("event0", key(KEY_W, 1));
        EXPECT_EQ(events.take_lines(1), std::vector<std::string>{"press KeyW"});
        devices.plug("event7", keyboard());
        devices.send("event7", tap(KEY_E));
        EXPECT_EQ(events.take_lines(2), (std::vector<std::string>{"press KeyE", "release KeyE"}));

        // The first keyboard goes with W held, and the mouse with its left button held.
        devices.send("event1", key(BTN_LEFT, 1));
        EXPECT_EQ(events.take_lines(1), std::vector<std::string>{"press button Left"});
        (devices.*c.pull)("event0");
        (devices.*c.pull)("event1");
        auto released = events.take_lines(2);
        std::ranges::sort(released);
        EXPECT_EQ(released, (std::vector<std::string>{"release KeyW", "release button Left"}));

        devices.send("event7", tap(KEY_R));
        EXPECT_EQ(events.take_lines(2), (std::vector<std::string>{"press KeyR", "release KeyR"}));
    }
}

TEST_F(evdev_capture, a_keyboard_is_read_once_it_grants_access_after_appearing) {
    dir.plug("event0", keyboard());
    recorder events;
    std::optional<std::expected<HookHandle, StartError>> handle;
    {
        const without_permission_override unprivileged;
        handle = start(events);
        dir.plug_unreadable("event4", keyboard());
        ASSERT_LT(::open((dir.path() / "event4").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), 0)
            << "the node must refuse the capture at first";
    }
    ASSERT_TRUE(handle->has_value()) << (*handle).error().text;

    // The directory's changes are taken in order: once a keyboard plugged in after it is
    // heard, the capture has been refused the first.
    dir.plug("event5", keyboard());
    dir.send("event5", tap(KEY_Y));
    EXPECT_EQ(events.take_lines(2), (std::vector<std::string>{"press KeyY", "release KeyY"}));

    dir.send("event4", tap(KEY_T));
    dir.make_readable("event4");
    EXPECT_EQ(events.take_lines(2), (std::vector<std::string>{"press KeyT", "release KeyT"}));
}

TEST_F(evdev_capture, dropped_events_are_made_good_from_the_keys_down_now) {
    dir.plug("event0", keyboard());
    recorder events;
    auto handle = start(events);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    dir.send("event0", concat({key(KEY_A, 1), key(KEY_S, 1)}));
    EXPECT_EQ(events.take_lines(2), (std::vector<std::string>{"press KeyA", "press KeyS"}));

    // The buffer overflowed: A's release was lost, D went down and stays down, and the
    // rest of the frame after the drop is stale.
    key_state down;
    down.set(KEY_S);
    down.set(KEY_D);
    dir.set_keys_down("event0", down);
    dir.send("event0", {syn_dropped, record(EV_KEY, KEY_F, 1), syn});
    auto resynced = events.take_lines(2);
    std::ranges::sort(resynced);
    EXPECT_EQ(resynced, (std::vector<std::string>{"press KeyD", "release KeyA"}));

    // Back in step: what follows is reported as it comes.
    dir.send("event0", concat({key(KEY_S, 0), key(KEY_D, 0)}));
    EXPECT_EQ(events.take_lines(2), (std::vector<std::string>{"release KeyS", "release KeyD"}));
}

TEST_F(evdev_capture, no_readable_keyboard_fails_the_start_at_once_with_its_own_kind) {
    struct no_keyboard_case {
        const char* label;
        void (*arrange)(device_dir&);
        std::string expected_text;
    };
    const no_keyboard_case cases[] = {
        {"no device directory", [](device_dir& d) { std::filesystem::remove(d.path()); },
         std::string(detail::no_readable_keyboard_text)},
        {"an empty device directory", [](device_dir&) {}, std::string(detail::no_readable_keyboard_text)},
        {"a power button, a switch and a mouse",
         [](device_dir& d) {
             d.plug("event0", power_button());
             d.plug("event1", capabilities{});
             d.plug("event2", mouse());
         },
         std::string(detail::no_readable_keyboard_text)},
        {"a keyboard that refuses to open",
         [](device_dir& d) {
             d.plug("event0", keyboard());
             ASSERT_EQ(::chmod((d.path() / "event0").c_str(), 0), 0);
         },
         std::string(detail::no_readable_keyboard_text) + std::string(detail::permission_denied_suffix)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        device_dir devices;
        c.arrange(devices);
        recorder events;
        auto callback = events.callback();
        detail::start_options start;
        start.handshake_timeout = 30s;
        const auto result = [&] {
            const without_permission_override unprivileged;
            return detail::start_evdev_hooks(
                callback, detail::evdev_start{std::move(start), devices.options(), us_layout(), false});
        }();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, StartError::Kind::NoReadableKeyboard);
        EXPECT_EQ(result.error().text, c.expected_text);
        EXPECT_EQ(callback.use_count(), 1) << "the hook thread still holds the callback";
    }
}

// A device that sends without pause (a broken or hostile one) must not keep the reader from a
// request to quit: it reads a bounded amount per device and round.
TEST_F(evdev_capture, stop_returns_promptly_while_a_device_floods) {
    dir.plug("event0", keyboard());
    std::atomic<std::uint64_t> reported{0};
    // A consumer slower than the device, so that every read comes back full.
    auto callback = std::make_shared<const std::function<void(const HookEvent&)>>([&reported](const HookEvent&) {
        const auto until = std::chrono::steady_clock::now() + 5us;
        while (std::chrono::steady_clock::now() < until) {
        }
        reported.fetch_add(1, std::memory_order_relaxed);
    });
    auto handle = start_with(callback);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    std::atomic<bool> flooding{true};
    std::thread writer([&] {
        std::vector<input_event> burst;
        for (int i = 0; i < 32; ++i) {
            const auto frame = tap(KEY_A);
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        while (flooding.load()) {
            dir.send_unchecked("event0", burst);
        }
    });
    const auto flood_start = std::chrono::steady_clock::now();
    while (reported.load() < 2000 && std::chrono::steady_clock::now() - flood_start < 5s) {
        std::this_thread::sleep_for(1ms);
    }
    // Stopped from a thread of its own: a reader that never looks up would hold it until the
    // flood ends, which the test then ends itself.
    std::atomic<bool> stopped{false};
    std::chrono::steady_clock::duration took{};
    std::thread stopper([&] {
        const auto start = std::chrono::steady_clock::now();
        handle->stop();
        took = std::chrono::steady_clock::now() - start;
        stopped.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!stopped.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    flooding.store(false);
    writer.join();
    stopper.join();
    EXPECT_GE(reported.load(), 2000U) << "the flood was read";
    // Within one round of reads, some 3 ms; the bound leaves room for a machine busy with other
    // tests, and a reader that never looks up takes the whole 2 s of flood.
    EXPECT_LT(took, 500ms);
}

TEST_F(evdev_capture, stop_releases_the_callback_and_may_be_repeated) {
    dir.plug("event0", keyboard());
    recorder events;
    auto callback = events.callback();
    auto handle = start_with(callback);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;
    EXPECT_EQ(callback.use_count(), 2);

    // The thread waits in poll with no timeout: only the quit signal can end it.
    handle->stop();
    EXPECT_EQ(callback.use_count(), 1);
    handle->stop();
    dir.send("event0", tap(KEY_A));
    EXPECT_TRUE(events.take(1, 100ms).empty());
}

TEST_F(evdev_capture, a_starter_that_gave_up_leaves_no_capture_behind) {
    dir.plug("event0", keyboard());
    recorder events;
    auto callback = events.callback();
    detail::start_options start;
    start.handshake_timeout = 100ms;
    start.before_install = [] { std::this_thread::sleep_for(300ms); };

    auto result =
        detail::start_evdev_hooks(callback, detail::evdev_start{std::move(start), dir.options(), us_layout(), false});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, StartError::Kind::Failed);
    EXPECT_EQ(result.error().text, detail::handshake_timeout_text);
    EXPECT_EQ(callback.use_count(), 1) << "the hook thread still holds the callback";
}

class evdev_cursor : public testing::Test {
protected:
    std::unique_ptr<detail::cursor_connection> open() {
        auto cursor = detail::open_evdev_cursor(dir.options());
        EXPECT_TRUE(cursor.has_value()) << cursor.error();
        return cursor ? std::move(*cursor) : nullptr;
    }

    static std::pair<double, double> at(detail::cursor_connection& cursor) {
        const auto position = cursor.position();
        return position ? std::pair(position->x, position->y) : std::pair(-1e9, -1e9);
    }

    device_dir dir;
};

TEST_F(evdev_cursor, relative_motion_is_summed_as_it_comes_and_the_wheel_is_not_motion) {
    dir.plug("event0", mouse());
    dir.plug("event1", mouse());
    auto cursor = open();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(at(*cursor), std::pair(0.0, 0.0));

    dir.send("event0", {record(EV_REL, REL_X, 10), record(EV_REL, REL_Y, -4), syn, record(EV_REL, REL_WHEEL, 3),
                        record(EV_REL, REL_HWHEEL, -2), syn, record(EV_REL, REL_X, 2), syn});
    dir.send("event1", {record(EV_REL, REL_Y, 1), syn});
    EXPECT_EQ(at(*cursor), std::pair(12.0, -3.0));
    EXPECT_EQ(at(*cursor), std::pair(12.0, -3.0)) << "motion is counted once";

    // Motion in the frames lost to a drop is lost with them; what follows counts again.
    dir.send("event0",
             {record(EV_REL, REL_X, 1), syn_dropped, record(EV_REL, REL_X, 100), syn, record(EV_REL, REL_X, -2), syn});
    EXPECT_EQ(at(*cursor), std::pair(11.0, -3.0));
}

TEST_F(evdev_cursor, a_touchpad_plugged_in_later_moves_by_finger_motion_only) {
    dir.plug("event0", mouse());
    auto cursor = open();
    ASSERT_NE(cursor, nullptr);
    dir.plug("event5", touchpad());

    struct touch_step {
        const char* label;
        std::vector<input_event> records;
        std::pair<double, double> expected;
    };
    const touch_step steps[] = {
        {"where the finger lands is not motion",
         {record(EV_KEY, BTN_TOUCH, 1), record(EV_KEY, BTN_TOOL_FINGER, 1), record(EV_ABS, ABS_X, 1000),
          record(EV_ABS, ABS_Y, 500), syn},
         {0, 0}},
        {"sliding moves by the scaled distance",
         {record(EV_ABS, ABS_X, 1100), record(EV_ABS, ABS_Y, 450), syn},
         {50, -100}},
        {"an axis left out of a frame has not moved", {record(EV_ABS, ABS_X, 1090), syn}, {45, -100}},
        {"lifting is not motion", {record(EV_KEY, BTN_TOUCH, 0), record(EV_KEY, BTN_TOOL_FINGER, 0), syn}, {45, -100}},
        {"landing elsewhere is not motion",
         {record(EV_ABS, ABS_X, 3000), record(EV_ABS, ABS_Y, 900), record(EV_KEY, BTN_TOUCH, 1),
          record(EV_KEY, BTN_TOOL_FINGER, 1), syn},
         {45, -100}},
        {"sliding again", {record(EV_ABS, ABS_X, 2990), record(EV_ABS, ABS_Y, 905), syn}, {40, -90}},
        {"a second finger moves the emulated position: a jump, not motion",
         {record(EV_KEY, BTN_TOOL_FINGER, 0), record(EV_KEY, BTN_TOOL_DOUBLETAP, 1), record(EV_ABS, ABS_X, 100), syn},
         {40, -90}},
        {"two fingers sliding", {record(EV_ABS, ABS_X, 110), syn}, {45, -90}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        dir.send("event5", step.records);
        EXPECT_EQ(at(*cursor), step.expected);
    }

    // The mouse is still followed beside it, and the touchpad's going changes nothing.
    dir.hang_up("event5");
    dir.send("event0", {record(EV_REL, REL_X, -5), syn});
    EXPECT_EQ(at(*cursor), std::pair(40.0, -90.0));
}

TEST_F(evdev_cursor, an_absolute_pointer_without_touch_moves_from_its_second_sample_on) {
    // As virtual machines present their pointer: absolute axes and buttons, no contact.
    auto caps = with_keys({BTN_LEFT, BTN_RIGHT});
    caps.absolute.set(ABS_X);
    caps.absolute.set(ABS_Y);
    caps.x = {0, 32767};
    caps.y = {0, 32767};
    dir.plug("event0", caps);
    auto cursor = open();
    ASSERT_NE(cursor, nullptr);

    dir.send("event0", {record(EV_ABS, ABS_X, 16384), record(EV_ABS, ABS_Y, 16384), syn});
    EXPECT_EQ(at(*cursor), std::pair(0.0, 0.0));
    dir.send("event0", {record(EV_ABS, ABS_X, 16384 + 32767 / 2), syn});
    const auto [x, y] = at(*cursor);
    EXPECT_NEAR(x, 960.0, 0.1);
    EXPECT_EQ(y, 0.0);
}

// An axis declared over the whole int range: its span and a sweep across it overflow an int.
TEST_F(evdev_cursor, an_axis_over_the_whole_int_range_moves_without_overflow) {
    auto caps = with_keys({BTN_LEFT});
    caps.absolute.set(ABS_X);
    caps.absolute.set(ABS_Y);
    caps.x = {INT_MIN, INT_MAX};
    caps.y = {0, 1000};
    dir.plug("event0", caps);
    auto cursor = open();
    ASSERT_NE(cursor, nullptr);

    dir.send("event0", {record(EV_ABS, ABS_X, INT_MIN), record(EV_ABS, ABS_Y, 0), syn});
    EXPECT_EQ(at(*cursor), std::pair(0.0, 0.0));
    dir.send("event0", {record(EV_ABS, ABS_X, INT_MAX), syn});
    const auto [x, y] = at(*cursor);
    EXPECT_NEAR(x, 1920.0, 0.1) << "the whole span is the screen's width";
    EXPECT_EQ(y, 0.0);
}

TEST_F(evdev_cursor, opening_fails_with_a_clear_text_without_a_readable_pointer) {
    dir.plug("event0", keyboard());
    dir.plug("event1", power_button());
    auto cursor = detail::open_evdev_cursor(dir.options());
    ASSERT_FALSE(cursor.has_value());
    EXPECT_EQ(cursor.error(), detail::no_readable_pointer_text);
}

// The identity of a key follows what the user's layout types on it, as a Windows virtual key
// does: the key that types "a" on AZERTY is KeyA wherever it sits.
TEST_F(evdev_capture, keys_are_named_after_the_layout_they_type_in) {
    recorder events;
    dir.plug("event0", keyboard());
    auto handle = start_with(events.callback(), {}, fixed_layout("fr"));
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    dir.send("event0", concat({tap(KEY_Q), tap(KEY_1), tap(KEY_M), tap(KEY_SEMICOLON), tap(KEY_F5)}));
    EXPECT_EQ(events.take_lines(10),
              (std::vector<std::string>{"press KeyA", "release KeyA", "press Digit1", "release Digit1", "press Comma",
                                        "release Comma", "press KeyM", "release KeyM", "press F5", "release F5"}));
}

// The kernel knows no groups: a switch typed on the keyboard is followed from the key stream.
TEST_F(evdev_capture, a_group_switched_from_the_keyboard_renames_the_next_keys_and_not_the_held_ones) {
    recorder events;
    dir.plug("event0", keyboard());
    auto handle = start_with(events.callback(), {}, fixed_layout("us,fr", "grp:alt_shift_toggle"));
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    dir.send("event0", tap(KEY_Q));
    EXPECT_EQ(events.take_lines(2), (std::vector<std::string>{"press KeyQ", "release KeyQ"}));

    // Held down across the switch, W comes up under the name it went down with.
    dir.send("event0", concat({key(KEY_W, 1), key(KEY_LEFTALT, 1), key(KEY_LEFTSHIFT, 1), key(KEY_LEFTSHIFT, 0),
                               key(KEY_LEFTALT, 0), key(KEY_W, 0), tap(KEY_Q), tap(KEY_W)}));
    EXPECT_EQ(events.take_lines(10),
              (std::vector<std::string>{"press KeyW", "press AltLeft", "press ShiftLeft", "release ShiftLeft",
                                        "release AltLeft", "release KeyW", "press KeyA", "release KeyA", "press KeyZ",
                                        "release KeyZ"}));
}

// With no display, the layout is the system's (org.freedesktop.locale1). ctest runs this one
// with a fake of that service on a private bus, which says "fr".
TEST_F(evdev_capture, without_a_display_the_system_layout_names_the_keys) {
    if (std::getenv("HOOKWISE_FAKE_LOCALE1") == nullptr) {
        GTEST_SKIP() << "runs beside a fake org.freedesktop.locale1";
    }
    recorder events;
    dir.plug("event0", keyboard());
    auto handle = start_with(events.callback(), {}, detail::evdev::layout_source{false, true, {"us", {}, {}, {}}});
    ASSERT_TRUE(handle.has_value()) << handle.error().text;
    dir.send("event0", concat({tap(KEY_Q), tap(KEY_W)}));
    EXPECT_EQ(events.take_lines(4),
              (std::vector<std::string>{"press KeyA", "release KeyA", "press KeyZ", "release KeyZ"}));
}

// Sets a property of the fake logind's session, as logind does when the user switches away
// (Active) or a locker covers the session (LockedHint).
void set_session_property(const char* name, bool value) {
    const std::string command = std::string("dbus-send --system --print-reply --dest=org.freedesktop.login1 "
                                            "/org/freedesktop/login1/session/c1 org.freedesktop.DBus.Properties.Set "
                                            "string:org.freedesktop.login1.Session string:") +
                                name + " variant:boolean:" + (value ? "true" : "false") + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The devices carry every session's typing: a text console after Ctrl+Alt+F3, another user's
// session, the password typed into a locker. Only while the user's own session is in front and
// unlocked is any of it reported. ctest runs this one beside a fake logind on a private bus.
TEST_F(evdev_capture, nothing_is_reported_while_the_session_is_in_the_background_or_locked) {
    if (std::getenv("HOOKWISE_FAKE_LOGIND") == nullptr) {
        GTEST_SKIP() << "runs beside a fake org.freedesktop.login1";
    }
    recorder events;
    dir.plug("event0", keyboard());
    auto handle = start_with(events.callback(), {}, us_layout(), true);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    struct session_case {
        const char* label;
        const char* property;
        bool value;
        std::uint16_t key;
        std::vector<std::string> expected;
    };
    const session_case cases[] = {
        {"in front", nullptr, false, KEY_A, {"press KeyA", "release KeyA"}},
        {"another session in front", "Active", false, KEY_B, {}},
        {"back in front", "Active", true, KEY_C, {"press KeyC", "release KeyC"}},
        {"locked", "LockedHint", true, KEY_D, {}},
        {"unlocked", "LockedHint", false, KEY_E, {"press KeyE", "release KeyE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.property != nullptr) {
            set_session_property(c.property, c.value);
        }
        dir.send("event0", tap(c.key));
        const auto got = c.expected.empty() ? events.take(1, 300ms) : events.take(c.expected.size());
        EXPECT_EQ(describe(got), c.expected);
    }

    // A key held when the session goes to the background comes up at once.
    dir.send("event0", key(KEY_F, 1));
    EXPECT_EQ(events.take_lines(1), std::vector<std::string>{"press KeyF"});
    set_session_property("Active", false);
    EXPECT_EQ(events.take_lines(1), std::vector<std::string>{"release KeyF"});
    set_session_property("Active", true);
}

// Sets the X display's keymap, as a user does with `setxkbmap` or a desktop's settings.
void set_display_layout(const char* layout) {
    const std::string command = std::string("setxkbmap -layout ") + layout + " -option ''";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Where an X display answers (XWayland mirrors the compositor's keymap), its keymap names the
// keys, and a new one takes effect while capturing. ctest runs this one on the test display.
TEST_F(evdev_capture, the_display_keymap_names_the_keys_and_is_followed_when_it_changes) {
    if (std::getenv("HOOKWISE_DISPLAY_LAYOUT") == nullptr || std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "runs on a test display of its own";
    }
    set_display_layout("fr");
    recorder events;
    dir.plug("event0", keyboard());
    auto handle = start_with(events.callback(), {}, detail::evdev::layout_source{true, false, {"us", {}, {}, {}}});
    ASSERT_TRUE(handle.has_value()) << handle.error().text;
    dir.send("event0", concat({tap(KEY_Q), tap(KEY_Y)}));
    EXPECT_EQ(events.take_lines(4),
              (std::vector<std::string>{"press KeyA", "release KeyA", "press KeyY", "release KeyY"}));

    set_display_layout("de");
    // The news travels over the display connection; keys typed after it use the new keymap.
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        dir.send("event0", tap(KEY_Y));
        lines = events.take_lines(2);
        if (lines == std::vector<std::string>{"press KeyZ", "release KeyZ"}) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"press KeyZ", "release KeyZ"}));
    set_display_layout("us");
}

// ctest runs these under umockdev-run, which emulates the devices of tests/umockdev at
// /dev/input, ioctls included: the kernel's path through libevdev and the public API.
bool under_umockdev() {
    return std::getenv("UMOCKDEV_DIR") != nullptr;
}

TEST(evdev_kernel_devices, keys_and_buttons_of_emulated_devices) {
    if (!under_umockdev()) {
        GTEST_SKIP() << "runs under umockdev-run";
    }
    recorder events;
    auto handle = start_hooks(events.callback(), Backend::Evdev);
    ASSERT_TRUE(handle.has_value()) << handle.error().text;

    // The devices' streams interleave as they please; each keeps its own order. The power
    // button's tap comes first, so had it been read it would show among the keys.
    std::vector<std::string> keys;
    std::vector<std::string> buttons;
    for (const auto& event : events.take(13)) {
        const bool is_key = event.kind == HookEventKind::KeyPress || event.kind == HookEventKind::KeyRelease;
        (is_key ? keys : buttons).push_back(describe(event));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"press ShiftLeft", "press KeyH", "release KeyH", "release ShiftLeft",
                                              "press KeyI", "press KeyI", "release KeyI", "press OtherKey(121)",
                                              "release OtherKey(121)", "press KeyA", "release KeyA"}));
    EXPECT_EQ(buttons, (std::vector<std::string>{"press button Left", "release button Left"}));
}

TEST(evdev_kernel_devices, cursor_sums_an_emulated_mouse_motion) {
    if (!under_umockdev()) {
        GTEST_SKIP() << "runs under umockdev-run";
    }
    auto sampler = cursor_sampler::open(Backend::Evdev);
    ASSERT_TRUE(sampler.has_value()) << sampler.error();

    // The replay takes about 80 ms from the open.
    std::optional<cursor_position> position;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    do {
        std::this_thread::sleep_for(10ms);
        position = sampler->position();
    } while (position && (position->x != 20.0 || position->y != -6.0) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(position->x, 20.0);
    EXPECT_EQ(position->y, -6.0);
}

} // namespace
} // namespace hookwise
