#include "linux/input_source.hpp"

#include "linux/input_reader.hpp"
#include "linux/session.hpp"
#include "linux/thread_name.hpp"

#include <system_error>
#include <thread>

namespace tovi {
namespace {

class hookwise_listener final : public capture_listener {
public:
    explicit hookwise_listener(hookwise::HookHandle handle) : m_handle(std::move(handle)) {}
    void stop() noexcept override { m_handle.stop(); }

private:
    hookwise::HookHandle m_handle;
};

// The hook thread lets go of its callback when it ends: a reader capture whose callback is gone
// before it is stopped ended by itself, and no new reader starts until the user asks.
class reader_listener final : public capture_listener {
public:
    reader_listener(hookwise::HookHandle handle,
                    std::weak_ptr<const std::function<void(const hookwise::HookEvent&)>> held,
                    std::shared_ptr<input_reader_choice> choice)
        : m_handle(std::move(handle)), m_held(std::move(held)), m_choice(std::move(choice)) {}
    void stop() noexcept override {
        if (m_held.expired()) {
            m_choice->held_back = true;
        }
        m_handle.stop();
    }

private:
    hookwise::HookHandle m_handle;
    std::weak_ptr<const std::function<void(const hookwise::HookEvent&)>> m_held;
    std::shared_ptr<input_reader_choice> m_choice;
};

class sampler_probe final : public cursor_probe {
public:
    explicit sampler_probe(hookwise::cursor_sampler sampler) : m_sampler(std::move(sampler)) {}
    std::optional<hookwise::cursor_position> position() override { return m_sampler.position(); }

private:
    hookwise::cursor_sampler m_sampler;
};

// X11 sessions are heard through the X server, which needs no permission; a Wayland
// compositor tells no client of others' input, so there the input devices are read.
hookwise::Backend backend_for(desktop_session session) {
    return session == desktop_session::wayland ? hookwise::Backend::Evdev : hookwise::Backend::XInput2;
}

class system_input_source final : public input_source {
public:
    system_input_source(hookwise::Backend backend, std::shared_ptr<input_reader_choice> reader)
        : m_backend(backend), m_reader(std::move(reader)) {}

    std::expected<std::unique_ptr<capture_listener>, capture_failure>
    start_hooks(hookwise::HookCallback callback) override {
        // Devices this user may read need no reader and no password; the reader stands in only
        // where they are closed (the user left the input group, or never joined it).
        auto handle = hookwise::start_hooks(callback, m_backend);
        if (!handle) {
            const bool denied = handle.error().kind == hookwise::StartError::Kind::NoReadableKeyboard;
            if (denied && m_backend == hookwise::Backend::Evdev && m_reader && m_reader->wanted() &&
                input_reader_unavailable_reason().empty()) {
                return start_reader(std::move(callback));
            }
            return std::unexpected(capture_failure{denied, std::move(handle.error().text)});
        }
        return std::make_unique<hookwise_listener>(std::move(*handle));
    }

    bool start_thread(std::string_view name, std::function<void()> body) override {
        try {
            std::thread([name = std::string(name), body = std::move(body)] {
                detail::name_this_thread(name);
                body();
            }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    std::unique_ptr<cursor_probe> open_cursor() override {
        auto sampler = hookwise::cursor_sampler::open(m_backend);
        if (!sampler) {
            return nullptr;
        }
        return std::make_unique<sampler_probe>(std::move(*sampler));
    }

    std::unique_ptr<secure_input_probe> open_secure_input() override { return make_accessibility_secure_input_probe(); }

private:
    std::expected<std::unique_ptr<capture_listener>, capture_failure> start_reader(hookwise::HookCallback callback) {
        if (m_reader->held_back.load()) {
            return std::unexpected(capture_failure{true, "the input reader waits for the user to ask again"});
        }
        std::weak_ptr<const std::function<void(const hookwise::HookEvent&)>> held = callback;
        auto handle = hookwise::start_hooks(
            std::move(callback), hookwise::ReaderCommand{{std::string(pkexec_path), std::string(input_reader_path)},
                                                         std::chrono::minutes(2)});
        if (!handle) {
            // Refused or dismissed: the user chooses again in the guide rather than being asked at once.
            m_reader->held_back = true;
            return std::unexpected(capture_failure{handle.error().kind != hookwise::StartError::Kind::Failed,
                                                   std::move(handle.error().text)});
        }
        return std::make_unique<reader_listener>(std::move(*handle), std::move(held), m_reader);
    }

    hookwise::Backend m_backend;
    std::shared_ptr<input_reader_choice> m_reader;
};

} // namespace

std::shared_ptr<input_source> make_system_input_source(std::shared_ptr<input_reader_choice> reader) {
    return std::make_shared<system_input_source>(backend_for(current_session()), std::move(reader));
}

} // namespace tovi
