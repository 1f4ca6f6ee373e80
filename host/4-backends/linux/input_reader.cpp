#include "linux/input_reader.hpp"

#include "linux/thread_name.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tovi {

namespace detail {

// What a reader capture shares beyond the controller's callback: its events with the other
// listeners (the key-stream shortcuts), its cursor with the probes. Listeners change only between
// deliveries, so the hook thread calls them without holding the lock.
class reader_hub {
public:
    // On the hook thread, after the controller's callback.
    void deliver(const hookwise::HookEvent& event) noexcept {
        {
            const std::scoped_lock lock(m_mutex);
            if (m_listeners.empty()) {
                return;
            }
            ++m_delivering;
        }
        for (const auto& entry : m_listeners) {
            try {
                (*entry.second)(event);
            } catch (...) {
                // One listener's failure is not the others'.
            }
        }
        {
            const std::scoped_lock lock(m_mutex);
            --m_delivering;
        }
        m_idle.notify_all();
    }

    std::uint64_t add(hookwise::HookCallback callback) {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_delivering == 0; });
        m_listeners.emplace_back(m_next_id, std::move(callback));
        return m_next_id++;
    }

    void remove(std::uint64_t id) noexcept {
        hookwise::HookCallback removed; // let go of after the lock: its last owner may be anyone's
        {
            std::unique_lock lock(m_mutex);
            m_idle.wait(lock, [this] { return m_delivering == 0; });
            const auto it = std::ranges::find(m_listeners, id, &listener_entry::first);
            if (it == m_listeners.end()) {
                return;
            }
            removed = std::move(it->second);
            m_listeners.erase(it);
        }
    }

    // The sampler of the capture that starts now; its number lets that capture alone take it away.
    std::uint64_t use_cursor(hookwise::cursor_sampler sampler) {
        const std::scoped_lock lock(m_cursor_mutex);
        m_cursor = std::move(sampler);
        return ++m_cursor_generation;
    }

    void drop_cursor(std::uint64_t generation) noexcept {
        std::optional<hookwise::cursor_sampler> dropped;
        const std::scoped_lock lock(m_cursor_mutex);
        if (generation == m_cursor_generation) {
            dropped = std::exchange(m_cursor, std::nullopt);
        }
    }

    // A sampler serves one thread at a time: the lock takes the probes' turns.
    std::optional<hookwise::cursor_position> position() noexcept {
        const std::scoped_lock lock(m_cursor_mutex);
        return m_cursor ? m_cursor->position() : std::nullopt;
    }

private:
    using listener_entry = std::pair<std::uint64_t, hookwise::HookCallback>;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<listener_entry> m_listeners;
    int m_delivering = 0;
    std::uint64_t m_next_id = 1;

    std::mutex m_cursor_mutex;
    std::optional<hookwise::cursor_sampler> m_cursor;
    std::uint64_t m_cursor_generation = 0;
};

} // namespace detail

namespace {

constexpr std::string_view held_back_text = "the input reader waits for the user to ask again";
constexpr std::string_view consent_pending_text = "the input reader waits for the desktop's consent";
constexpr std::string_view start_thread_failed_text = "the input reader's start thread could not be started";

// The hook thread lets go of its callback when it ends: a reader capture whose callback is gone
// before it is stopped ended by itself, and no new reader starts until the user asks.
class reader_listener final : public capture_listener {
public:
    reader_listener(hookwise::HookHandle handle,
                    std::weak_ptr<const std::function<void(const hookwise::HookEvent&)>> held,
                    std::shared_ptr<input_reader_choice> choice, std::shared_ptr<detail::reader_hub> hub,
                    std::optional<std::uint64_t> cursor)
        : m_handle(std::move(handle)), m_held(std::move(held)), m_choice(std::move(choice)), m_hub(std::move(hub)),
          m_cursor(cursor) {}
    reader_listener(const reader_listener&) = delete;
    reader_listener& operator=(const reader_listener&) = delete;
    ~reader_listener() override { end(); }

    void stop() noexcept override {
        if (m_held.expired()) {
            m_choice->held_back = true;
        }
        end();
    }

private:
    void end() noexcept {
        m_handle.stop();
        if (const auto cursor = std::exchange(m_cursor, std::nullopt)) {
            m_hub->drop_cursor(*cursor);
        }
    }

    hookwise::HookHandle m_handle;
    std::weak_ptr<const std::function<void(const hookwise::HookEvent&)>> m_held;
    std::shared_ptr<input_reader_choice> m_choice;
    std::shared_ptr<detail::reader_hub> m_hub;
    std::optional<std::uint64_t> m_cursor; // the hub's sampler is this capture's
};

// A listener beside the controller's: the hub's events for as long as it is not stopped.
class hub_listener final : public capture_listener {
public:
    hub_listener(std::shared_ptr<detail::reader_hub> hub, std::uint64_t id) : m_hub(std::move(hub)), m_id(id) {}
    hub_listener(const hub_listener&) = delete;
    hub_listener& operator=(const hub_listener&) = delete;
    ~hub_listener() override { stop(); }

    void stop() noexcept override {
        if (const auto id = std::exchange(m_id, 0); id != 0) {
            m_hub->remove(id);
        }
    }

private:
    std::shared_ptr<detail::reader_hub> m_hub;
    std::uint64_t m_id;
};

class hub_cursor final : public cursor_probe {
public:
    explicit hub_cursor(std::shared_ptr<detail::reader_hub> hub) : m_hub(std::move(hub)) {}
    std::optional<hookwise::cursor_position> position() override { return m_hub->position(); }

private:
    std::shared_ptr<detail::reader_hub> m_hub;
};

capture_failure failure_of(hookwise::StartError error) {
    // A refusal, a dismissed dialog or no keyboard is the user's to grant again; anything else
    // is a failure of ours.
    return capture_failure{error.kind != hookwise::StartError::Kind::Failed, std::move(error.text)};
}

} // namespace

std::string_view input_reader_unavailable_reason() {
    if (::access(std::string(pkexec_path).c_str(), X_OK) != 0) {
        return "noPkexec";
    }
    if (::access(std::string(input_reader_path).c_str(), X_OK) != 0 ||
        ::access(std::string(input_reader_policy).c_str(), R_OK) != 0) {
        return "notInstalled";
    }
    return "";
}

std::expected<hookwise::ReaderSession, hookwise::StartError> spawn_installed_reader(std::stop_token stop) {
    return hookwise::spawn_reader(
        hookwise::ReaderCommand{{std::string(pkexec_path), std::string(input_reader_path)}, std::chrono::minutes(2)},
        std::move(stop));
}

input_reader_choice::input_reader_choice(spawn_function spawn)
    : m_spawn(std::move(spawn)), m_hub(std::make_shared<detail::reader_hub>()) {}

input_reader_choice::~input_reader_choice() = default;

input_reader_choice::outcome input_reader_choice::take_ready_or_spawn() {
    const std::scoped_lock lock(m_mutex);
    if (!m_ready) {
        if (held_back.load()) {
            return outcome(std::unexpect, capture_failure{true, std::string(held_back_text)});
        }
        if (!m_in_flight && !m_shut) {
            start_spawn_locked();
        }
        return outcome(std::unexpect, capture_failure{true, std::string(consent_pending_text)});
    }
    outcome taken = std::move(*m_ready);
    m_ready.reset();
    return taken;
}

std::expected<std::unique_ptr<capture_listener>, capture_failure>
input_reader_choice::start_capture(hookwise::HookCallback callback) {
    auto ready = take_ready_or_spawn();
    if (!ready) {
        return std::unexpected(std::move(ready.error()));
    }
    // The controller hears first: its taps are the ones a user waits to see.
    auto fanned = std::make_shared<const std::function<void(const hookwise::HookEvent&)>>(
        [callback = std::move(callback), hub = m_hub](const hookwise::HookEvent& event) {
            try {
                (*callback)(event);
            } catch (...) {
                // The other listeners still hear it.
            }
            hub->deliver(event);
        });
    std::weak_ptr<const std::function<void(const hookwise::HookEvent&)>> held = fanned;
    auto handle = hookwise::start_hooks(std::move(fanned), std::move(*ready));
    if (!handle) {
        held_back = true;
        return std::unexpected(failure_of(std::move(handle.error())));
    }
    std::optional<std::uint64_t> cursor;
    if (auto sampler = hookwise::cursor_sampler::open(*handle)) {
        cursor = m_hub->use_cursor(std::move(*sampler));
    }
    return std::make_unique<reader_listener>(std::move(*handle), std::move(held), shared_from_this(), m_hub, cursor);
}

std::unique_ptr<capture_listener> input_reader_choice::listen(hookwise::HookCallback callback) {
    return std::make_unique<hub_listener>(m_hub, m_hub->add(std::move(callback)));
}

std::unique_ptr<cursor_probe> input_reader_choice::open_cursor() {
    return std::make_unique<hub_cursor>(m_hub);
}

void input_reader_choice::start_spawn_locked() {
    m_in_flight = true;
    ++m_running;
    ++m_spawns;
    try {
        std::thread([self = shared_from_this(), stop = m_stop.get_token()] {
            detail::name_this_thread(reader_start_thread_name);
            self->run_spawn(stop);
        }).detach();
    } catch (const std::system_error&) {
        m_in_flight = false;
        --m_running;
        m_ready = outcome(std::unexpect, capture_failure{false, std::string(start_thread_failed_text)});
    }
}

void input_reader_choice::run_spawn(std::stop_token stop) {
    auto spawned = m_spawn(std::move(stop));
    outcome answer = spawned ? outcome(std::move(*spawned)) : outcome(std::unexpect, failure_of(spawned.error()));
    if (!answer) {
        // Refused or dismissed: the user chooses again in the guide rather than being asked at once.
        held_back = true;
    }
    bool call = false;
    {
        const std::scoped_lock lock(m_mutex);
        m_in_flight = false;
        if (!m_shut) {
            call = answer.has_value() && m_askers == 0 && on_ready != nullptr;
            m_ready = std::move(answer);
        }
        m_calling = call;
    }
    m_changed.notify_all();
    if (call) {
        on_ready();
    }
    {
        const std::scoped_lock lock(m_mutex);
        m_calling = false;
        --m_running;
    }
    m_changed.notify_all();
    // A reader that came after quit ends here, with its session (`answer`, when not stored).
}

result<InputStatus> input_reader_choice::ask(const std::function<result<InputStatus>()>& start) {
    {
        const std::scoped_lock lock(m_mutex);
        requested = true;
        held_back = false;
        // The user asks again: a refusal kept from before is not their answer now.
        if (m_ready && !*m_ready) {
            m_ready.reset();
        }
        ++m_askers;
    }
    const auto answered = [&]() -> result<InputStatus> {
        auto status = start();
        if (!status || *status == InputStatus::Listening) {
            return status;
        }
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_in_flight || m_shut; });
            if (m_shut || !m_ready) {
                return status;
            }
        }
        return start();
    }();
    {
        const std::scoped_lock lock(m_mutex);
        --m_askers;
    }
    return answered;
}

void input_reader_choice::shut_down() {
    std::optional<outcome> dropped;
    {
        std::unique_lock lock(m_mutex);
        m_shut = true;
        dropped = std::exchange(m_ready, std::nullopt);
        m_stop.request_stop();
        m_changed.notify_all();
        // A called-off reader ends at once; one that got past the dialog ends as its input closes.
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_running == 0; });
        m_changed.wait(lock, [&] { return !m_calling; });
    }
}

int input_reader_choice::spawns() const {
    const std::scoped_lock lock(m_mutex);
    return m_spawns;
}

void add_input_reader_commands(command_table& table, platform& ui, InputController& input,
                               std::shared_ptr<input_reader_choice> choice) {
    add_command(table, "get_input_reader", command_thread::worker, [](const command_call&) -> result<json> {
        const auto reason = input_reader_unavailable_reason();
        return json{{"available", reason.empty()}, {"reason", reason}};
    });
    // On a worker: the desktop's password dialog may stay open for minutes, and the UI thread
    // carries on meanwhile; capture itself starts on the UI thread, as "start_input".
    add_command(table, "start_input_reader", command_thread::worker,
                [&ui, &input, choice = std::move(choice)](const command_call&) -> result<json> {
                    const auto status = choice->ask([&]() -> result<InputStatus> {
                        result<InputStatus> started = std::unexpected(std::string(input_state_unusable));
                        ui.run_on_ui_and_wait([&] { started = input.start_input(ui); });
                        return started;
                    });
                    if (!status) {
                        return std::unexpected(status.error());
                    }
                    return json(to_string(*status));
                });
}

} // namespace tovi
