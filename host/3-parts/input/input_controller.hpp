#pragma once

#include "base/guarded.hpp"
#include "input/cursor_motion.hpp"
#include "input/input_source.hpp"
#include "input/input_state.hpp"
#include "input/key_codes.hpp"
#include "platform/platform.hpp"
#include "settings/preferences.hpp"
#include "settings/settings_host.hpp"
#include <hookwise/hookwise.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovi {

inline constexpr std::string_view input_state_unusable = "监听状态不可用";
inline constexpr std::string_view tap_thread_failed = "无法启动监听线程";
inline constexpr std::string_view mouse_thread_failed = "无法启动鼠标线程";
inline constexpr std::string_view props_thread_failed = "无法启动道具线程";

enum class InputStatus : std::uint8_t { Disabled = 0, Listening = 1, PermissionRequired = 2, Unavailable = 3 };

// "disabled", "listening", "permissionRequired" or "unavailable".
[[nodiscard]] std::string_view to_string(InputStatus status) noexcept;

struct input_timing {
    std::chrono::milliseconds cursor_period{120};
    std::chrono::milliseconds secure_period{50};
};

namespace detail {
struct run_signal;
struct thread_tracker;
} // namespace detail

// The owner of input capture and of the current preferences record.
class InputController final : public preferences_holder {
public:
    InputController(Preferences preferences, std::shared_ptr<input_source> source, input_timing timing = {});
    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;
    // Stops a running capture and waits briefly for the input threads to end.
    ~InputController() override;

    // Makes the record current and forgets held keys and buttons; false when the state lock is unusable.
    bool replace_preferences(const Preferences& preferences) override;

    // A copy of the current record; nothing when the state lock is unusable.
    [[nodiscard]] std::optional<Preferences> current_preferences() override;
    [[nodiscard]] bool password_detection() const override { return m_password_detection->load(); }
    void latch_privacy(bool on) override;
    // Whether privacy is in force for the pet now: the record's, or asked for ahead of it.
    [[nodiscard]] bool privacy_in_force();

    // Starts the hooks and the three input threads, sending their events through `ui`.
    // Should the hooks later end by themselves, capture starts once more; if that
    // fails or they end again, the status becomes "unavailable".
    result<InputStatus> start_input(platform& ui);

    // Where capture stands now.
    [[nodiscard]] InputStatus status();

    // Stops capture, clears the pet's props; also succeeds when nothing runs.
    result<> stop_input(platform& ui);

private:
    // Tests reach the state lock through this, to find out what an unusable lock does.
    friend struct input_controller_access;

    void stop_threads();
    result<InputStatus> start_capture(platform& ui);
    // On the UI thread, after the hooks of the capture `ended` let go by themselves.
    void capture_ended(platform& ui, const std::shared_ptr<detail::run_signal>& ended);

    std::shared_ptr<guarded<InputState>> m_state;
    // Learnt by the props thread when capture starts.
    std::shared_ptr<std::atomic<bool>> m_password_detection = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<input_source> m_source;
    input_timing m_timing;
    guarded<std::unique_ptr<capture_listener>> m_listener;
    guarded<InputStatus> m_status{InputStatus::Disabled};
    std::mutex m_run_mutex;
    std::shared_ptr<detail::run_signal> m_run; // one per start, so threads of an earlier capture never resume
    std::shared_ptr<detail::thread_tracker> m_threads;
    bool m_may_restart = true; // UI thread only
};

} // namespace tovi
