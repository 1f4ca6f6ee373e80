#pragma once

// What input capture needs from the desktop, behind one interface so that the
// controller's logic runs in tests against a scripted source.

#include <hookwise/hookwise.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

// Whether the focused element takes secret text.
enum class secure_answer { yes, no, unknown };

// A running capture; destroying it stops it as well.
class capture_listener {
public:
    virtual ~capture_listener() = default;
    // Ends the capture and waits until the hook callback is released.
    virtual void stop() noexcept = 0;
};

class cursor_probe {
public:
    virtual ~cursor_probe() = default;
    // The global cursor position in physical pixels, or nothing when it cannot be read.
    virtual std::optional<hookwise::cursor_position> position() = 0;
};

class secure_input_probe {
public:
    virtual ~secure_input_probe() = default;
    // Asks the desktop about the focused element; may take a while.
    virtual secure_answer check() = 0;
    // The answer is not needed for a while: let go of what the check holds.
    virtual void pause() {}
    // Whether news about the focus (or the screen lock) has arrived that is not yet
    // in an answer in use: true from its arrival, through the check that takes it
    // in, until `settle`. The hook thread asks before a key name leaves, so any
    // thread may call it while the probe lives; it never blocks.
    [[nodiscard]] virtual bool news_waiting() const noexcept { return false; }
    // The last check's answer is now in use.
    virtual void settle() noexcept {}
    // Whether the desktop can tell at all (its accessibility services run); asked without
    // looking at the focus. May take a while.
    [[nodiscard]] virtual bool detection_available() { return true; }
};

// Why the hooks did not start; the text is the hook layer's own.
struct capture_failure {
    bool permission_required = false; // nothing readable until the user grants access
    std::string text;
};

class input_source {
public:
    virtual ~input_source() = default;
    virtual std::expected<std::unique_ptr<capture_listener>, capture_failure>
    start_hooks(hookwise::HookCallback callback) = 0;
    // Runs `body` on a new thread with this name; false when the system refuses a thread.
    virtual bool start_thread(std::string_view name, std::function<void()> body) = 0;
    // Called on the mouse motion thread, which keeps the probe; nothing when the desktop is out of reach.
    virtual std::unique_ptr<cursor_probe> open_cursor() = 0;
    // The props thread checks with it; the hook thread only asks `news_waiting`.
    virtual std::unique_ptr<secure_input_probe> open_secure_input() = 0;
};

} // namespace tovi
