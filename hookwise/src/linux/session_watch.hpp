#pragma once

#include <memory>
#include <string>

struct sd_bus;
struct sd_bus_slot;

namespace hookwise::detail {

// Whether the user's own login session is in front and unlocked, followed through logind. The
// kernel's devices carry every session's input (a text console, another user's session, the
// typing behind a locker): only while ours is present is any of it ours to report.
class session_watch {
public:
    // The session of this process, else the user's graphical one; nothing without logind or
    // without either session, where there is nothing to follow and capture is never held back.
    static std::unique_ptr<session_watch> open();

    session_watch(const session_watch&) = delete;
    session_watch& operator=(const session_watch&) = delete;
    ~session_watch();

    // For poll: the bus connection and the events it waits for.
    int fd() const noexcept;
    short events() const noexcept;
    // Takes in what the bus sent; the state follows changes to Active and LockedHint.
    void process();

    bool present() const noexcept { return m_active && !m_locked; }

private:
    session_watch(sd_bus* bus, std::string path);
    void read_state();

    sd_bus* m_bus;
    sd_bus_slot* m_slot = nullptr;
    std::string m_path;
    bool m_active = true;
    bool m_locked = false;
    bool m_changed = false;
};

} // namespace hookwise::detail
