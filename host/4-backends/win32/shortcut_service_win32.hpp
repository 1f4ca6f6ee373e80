#pragma once

// The Windows global-shortcut service: hot keys registered by a thread of the service's own,
// whose message queue is where Windows reports them, and which carries out every other thread's
// registrations.

#include "platform/platform.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace tovi::detail {

// Where Windows finds the key of a W3C code name.
struct win32_key {
    // The key's place on the keyboard (scan code set 1), for the keys whose virtual key depends on
    // the layout; 0 for keys known by their virtual key alone.
    unsigned scan_code = 0;
    // The virtual key where scan_code is 0; 0 when a hot key cannot tell this key apart.
    unsigned virtual_key = 0;
};

// The table entry of a code name the shortcut parser returns; nothing for any other text.
[[nodiscard]] std::optional<win32_key> win32_key_of(std::string_view code);

// The virtual key of a code name under the calling thread's keyboard layout; fails for a key a
// hot key cannot be registered for, or one the layout has no virtual key for.
[[nodiscard]] result<unsigned> virtual_key_of(std::string_view code);

// Windows reports a hot key's press only, and repeats it while the key is held: one press is
// reported until the key goes up, and the release is seen by watching the key's state while it is
// held, so it comes within a few hundredths of a second of the real one.
class win32_shortcut_service final : public shortcut_service {
public:
    win32_shortcut_service();
    win32_shortcut_service(const win32_shortcut_service&) = delete;
    win32_shortcut_service& operator=(const win32_shortcut_service&) = delete;
    // Stops, which releases every hot key; from any thread, the handler's own included.
    ~win32_shortcut_service() override;

    // Starts the service thread and waits until its message queue exists; again while it runs,
    // only replaces the handler. After a stop, a thread of its own again, even from the handler.
    bool start(handler on_shortcut) override;
    // A combination this program already holds is counted, not registered again; it stays until
    // unregistered as often as it was registered.
    result<> register_shortcut(const Shortcut& shortcut) override;
    result<> unregister_shortcut(const Shortcut& shortcut) override;
    // From the handler, the hot keys go at once and the service thread ends once the handler returns.
    void stop() override;

private:
    struct impl;
    std::unique_ptr<impl> m_impl;
};

} // namespace tovi::detail
