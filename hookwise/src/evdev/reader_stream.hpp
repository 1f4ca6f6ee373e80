#pragma once

#include "../unique_fd.hpp"
#include "devices.hpp"
#include <hookwise/reader_record.h>

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace hookwise::detail::reader {

// Kinds from here on are the reader's own; below are the kernel's event types.
inline constexpr std::uint8_t first_own_kind = TOVI_RECORD_READY;

inline evdev::device_roles roles_of(const tovi_input_record& added) noexcept {
    return {(added.flags & TOVI_ROLE_KEYBOARD) != 0, (added.flags & TOVI_ROLE_POINTER) != 0};
}

// A running reader program: its standard output read as records, its standard input held open
// for as long as it is to run.
class stream {
public:
    // Starts argv[0] (an absolute path) with a pipe on each side; its standard error is ours.
    static std::expected<stream, std::string> spawn(const std::vector<std::string>& argv);
    stream(stream&&) noexcept;
    stream& operator=(stream&&) = delete;
    stream(const stream&) = delete;
    stream& operator=(const stream&) = delete;
    // Closes the reader's input, which ends it, and waits for it.
    ~stream();

    // For poll: readable when records or the end came.
    int fd() const noexcept { return m_output.get(); }
    // The whole records that came, without blocking; a part of one waits for the rest.
    std::vector<tovi_input_record> read();
    // The reader closed its output (it ended or is ending).
    bool ended() const noexcept { return m_ended; }
    // Closes its input and waits for its end: its exit status, or -1.
    int finish() noexcept;

private:
    stream(pid_t pid, unique_fd input, unique_fd output) noexcept;

    pid_t m_pid;
    unique_fd m_input;
    unique_fd m_output;
    std::vector<unsigned char> m_partial;
    bool m_ended = false;
};

} // namespace hookwise::detail::reader
