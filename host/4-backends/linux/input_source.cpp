#include "linux/input_source.hpp"

#include "linux/input_reader.hpp"
#include "linux/session.hpp"
#include "linux/thread_name.hpp"

#include <atomic>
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
                auto started = m_reader->start_capture(std::move(callback));
                m_through_reader = started.has_value();
                return started;
            }
            return std::unexpected(capture_failure{denied, std::move(handle.error().text)});
        }
        m_through_reader = false;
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
        // The devices the reader reads for us are closed to this process too.
        if (m_through_reader) {
            return m_reader->open_cursor();
        }
        auto sampler = hookwise::cursor_sampler::open(m_backend);
        if (!sampler) {
            return nullptr;
        }
        return std::make_unique<sampler_probe>(std::move(*sampler));
    }

    std::unique_ptr<secure_input_probe> open_secure_input() override { return make_accessibility_secure_input_probe(); }

private:
    hookwise::Backend m_backend;
    std::shared_ptr<input_reader_choice> m_reader;
    // Set by each start on the UI thread, read by the mouse motion thread it started.
    std::atomic<bool> m_through_reader{false};
};

} // namespace

std::shared_ptr<input_source> make_system_input_source(std::shared_ptr<input_reader_choice> reader) {
    return std::make_shared<system_input_source>(backend_for(current_session()), std::move(reader));
}

} // namespace tovi
