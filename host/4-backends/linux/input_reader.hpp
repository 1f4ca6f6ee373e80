#pragma once

// Capture on Wayland through the input reader, which the desktop lets start (pkexec) for the user
// alone, rather than through membership of the input group.

#include "base/commands.hpp"
#include "input/input_controller.hpp"
#include "input/input_source.hpp"
#include "platform/platform.hpp"
#include <hookwise/hookwise.hpp>

#include <atomic>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

namespace tovi {

// Where the package puts them; the policy's exec.path names the same reader.
inline constexpr std::string_view input_reader_path = "/usr/libexec/tovi/tovi-input-reader";
inline constexpr std::string_view input_reader_policy = "/usr/share/polkit-1/actions/com.corvel.tovi.read-input.policy";
inline constexpr std::string_view pkexec_path = "/usr/bin/pkexec";
// The thread on which a reader started without the guide waits for the desktop's consent.
inline constexpr std::string_view reader_start_thread_name = "tovi-reader-start";

namespace detail {
class reader_hub;
}

// Why the reader cannot be offered: "" when it can, "noPkexec", or "notInstalled" (a build run
// from the source tree).
[[nodiscard]] std::string_view input_reader_unavailable_reason();

// Starts the installed reader through pkexec and waits (up to 2 minutes) for the desktop's consent.
[[nodiscard]] std::expected<hookwise::ReaderSession, hookwise::StartError> spawn_installed_reader(std::stop_token stop);

// What the input source and the guide's commands share about the reader. The desktop's consent
// may take minutes (a password dialog): it is waited for on a thread of its own, never on the UI
// thread and never with the controller's locks held, and one reader at a time is asked for.
class input_reader_choice : public std::enable_shared_from_this<input_reader_choice> {
public:
    using spawn_function = std::function<std::expected<hookwise::ReaderSession, hookwise::StartError>(std::stop_token)>;

    explicit input_reader_choice(spawn_function spawn = spawn_installed_reader);
    input_reader_choice(const input_reader_choice&) = delete;
    input_reader_choice& operator=(const input_reader_choice&) = delete;
    ~input_reader_choice();

    // The saved preference: the user chose the reader before.
    std::function<bool()> preferred;
    // The guide's button asked for it in this run.
    std::atomic<bool> requested{false};
    // A reader ended by itself (or was refused): no new one starts, and asks for a password,
    // until the user asks again.
    std::atomic<bool> held_back{false};
    // Called on the reader's start thread when a reader nobody waits for is ready (the one started
    // at launch for the saved preference); set before any capture starts.
    std::function<void()> on_ready;

    [[nodiscard]] bool wanted() const { return requested.load() || (preferred && preferred()); }

    // Within the input source's start: capture from a reader that is ready; else, unless one is
    // on its way or held back, starts one on its own thread and answers at once that permission
    // is needed for now.
    [[nodiscard]] std::expected<std::unique_ptr<capture_listener>, capture_failure>
    start_capture(hookwise::HookCallback callback);

    // Beside the controller's capture, hears the events of every reader capture from now on, on
    // its hook thread; nothing while none runs, and it never starts a reader: the one reader, and
    // the one password, serve every listener. Stopping the listener ends that and waits until the
    // callback is let go; never stop it from within the callback.
    [[nodiscard]] std::unique_ptr<capture_listener> listen(hookwise::HookCallback callback);

    // The cursor of whichever reader capture runs, summed from its pointers' motion; nothing is
    // read while none runs.
    [[nodiscard]] std::unique_ptr<cursor_probe> open_cursor();

    // The guide's button, on a worker: `start` (capture's start, run on the UI thread) once, and
    // once more when the reader that start set off has answered; its last status.
    [[nodiscard]] result<InputStatus> ask(const std::function<result<InputStatus>()>& start);

    // At quit, before the workers stop: calls off a reader on its way (its dialog goes), lets a
    // worker waiting in `ask` go, and never calls on_ready again.
    void shut_down();

    // How many readers were asked for in this run.
    [[nodiscard]] int spawns() const;

private:
    using outcome = std::expected<hookwise::ReaderSession, capture_failure>;

    // The ready reader's answer, or why there is none yet (having set one off where it may).
    outcome take_ready_or_spawn();
    void start_spawn_locked();
    void run_spawn(std::stop_token stop);

    spawn_function m_spawn;
    std::shared_ptr<detail::reader_hub> m_hub;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<outcome> m_ready; // the last reader's answer, until a capture start takes it
    bool m_in_flight = false;
    int m_askers = 0;  // workers in `ask`: they take the answer, not on_ready
    int m_running = 0; // start threads not yet ended
    bool m_calling = false;
    bool m_shut = false;
    int m_spawns = 0;
    std::stop_source m_stop;
};

// Registers "get_input_reader" ({"available": bool, "reason": text}) and "start_input_reader"
// (starts capture through the reader, waiting on a worker for the desktop's consent; the status,
// as "start_input" answers).
void add_input_reader_commands(command_table& table, platform& ui, InputController& input,
                               std::shared_ptr<input_reader_choice> choice);

} // namespace tovi
