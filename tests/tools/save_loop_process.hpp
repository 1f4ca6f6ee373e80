#pragma once

// The save loop (preferences_save_loop) in a process of its own, for the crash-safety test to
// kill without warning: SIGKILL on POSIX systems, TerminateProcess on Windows.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace tovi::testing {

class save_loop_process {
public:
    // Starts the loop on `folder` and returns once its first save is complete.
    static std::expected<save_loop_process, std::string> start(const std::filesystem::path& folder);

    save_loop_process(save_loop_process&&) noexcept;
    save_loop_process& operator=(save_loop_process&&) noexcept;
    ~save_loop_process();

    // Kills the loop wherever it is and waits for its end; the error says how it had ended
    // instead, when it was not by this kill.
    std::expected<void, std::string> kill();

private:
    struct running;
    explicit save_loop_process(std::unique_ptr<running> process) noexcept;
    std::unique_ptr<running> m_process;
};

} // namespace tovi::testing
