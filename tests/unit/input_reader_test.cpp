#include "fake_input_source.hpp"
#include "fake_platform.hpp"
#include "input/input_controller.hpp"
#include "linux/input_reader.hpp"
#include "linux/shortcut_service_keys.hpp"
#include "stand_in_reader.hpp"
#include <hookwise/reader_record.h>

#include <gtest/gtest.h>

#include <linux/input.h>
#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovi {
namespace {

using namespace std::chrono_literals;

window_properties pet_window() {
    window_properties properties;
    properties.label = "pet";
    return properties;
}

// The desktop's consent, given when the test says so; meanwhile the start waits as behind a
// password dialog, and a stop calls it off.
class consent_gate {
public:
    void give(hookwise::StartError::Kind refusal = {}, bool refuse = false) {
        {
            const std::scoped_lock lock(m_mutex);
            m_given = true;
            m_refuse = refuse;
            m_refusal = refusal;
        }
        m_changed.notify_all();
    }

    int spawns() const {
        const std::scoped_lock lock(m_mutex);
        return m_spawns;
    }

    // The reader the consent starts, in place of ready_reader's.
    void use(hookwise::ReaderCommand command) {
        const std::scoped_lock lock(m_mutex);
        m_command = std::move(command);
    }

    // A stand-in reader (python) that says it reads once consent is given.
    input_reader_choice::spawn_function spawner() {
        return [this](std::stop_token stop) -> std::expected<hookwise::ReaderSession, hookwise::StartError> {
            std::unique_lock lock(m_mutex);
            ++m_spawns;
            m_changed.wait(lock, stop, [&] { return m_given; });
            if (!m_given) {
                return std::unexpected(hookwise::StartError{hookwise::StartError::Kind::Failed, "called off"});
            }
            if (m_refuse) {
                return std::unexpected(hookwise::StartError{m_refusal, "refused"});
            }
            const auto command = m_command;
            lock.unlock();
            return hookwise::spawn_reader(command, std::move(stop));
        };
    }

    static hookwise::ReaderCommand ready_reader(const std::string& pid_file = "", bool says_ready = true) {
        hookwise::test::stand_in_reader reader;
        reader.pid_file = pid_file;
        if (says_ready) {
            reader.parts.push_back({{hookwise::test::record(1, TOVI_RECORD_ADDED, 0, 0, TOVI_ROLE_KEYBOARD),
                                     hookwise::test::record(0, TOVI_RECORD_READY, 0, 1)}});
        }
        return reader.command();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_given = false;
    bool m_refuse = false;
    hookwise::StartError::Kind m_refusal = hookwise::StartError::Kind::Failed;
    int m_spawns = 0;
    hookwise::ReaderCommand m_command = ready_reader();
};

// The system source's way with a reader, over the fake desktop's threads and probes.
class reader_source final : public input_source {
public:
    explicit reader_source(std::shared_ptr<input_reader_choice> choice) : m_choice(std::move(choice)) {}
    std::expected<std::unique_ptr<capture_listener>, capture_failure>
    start_hooks(hookwise::HookCallback callback) override {
        return m_choice->start_capture(std::move(callback));
    }
    bool start_thread(std::string_view name, std::function<void()> body) override {
        return m_threads.start_thread(name, std::move(body));
    }
    // The devices the reader reads for us are closed to this process too.
    std::unique_ptr<cursor_probe> open_cursor() override { return m_choice->open_cursor(); }
    std::unique_ptr<secure_input_probe> open_secure_input() override { return m_threads.open_secure_input(); }

private:
    std::shared_ptr<input_reader_choice> m_choice;
    testing::fake_input_source m_threads;
};

class input_reader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui.create_window(pet_window()).has_value());
        choice->preferred = [] { return true; };
        choice->on_ready = [this] {
            {
                const std::scoped_lock lock(m_mutex);
                ++m_ready_calls;
            }
            m_changed.notify_all();
        };
    }
    void TearDown() override {
        choice->shut_down();
        (void)controller.stop_input(ui);
    }

    bool on_ready_called_within(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_ready_calls > 0; });
    }
    int ready_calls() {
        const std::scoped_lock lock(m_mutex);
        return m_ready_calls;
    }

    // What the guide's command does on its worker.
    result<InputStatus> ask() {
        return choice->ask([this]() -> result<InputStatus> {
            result<InputStatus> started = std::unexpected(std::string("not run"));
            ui.run_on_ui_and_wait([&] { started = controller.start_input(ui); });
            return started;
        });
    }

    // Each start on the UI thread answers at once, whatever the reader is doing. The fake's
    // run_on_ui_and_wait is what serialises this thread's starts with the worker's, as the one UI
    // thread does.
    InputStatus start_now() {
        const auto began = std::chrono::steady_clock::now();
        result<InputStatus> status = std::unexpected(std::string("not run"));
        ui.run_on_ui_and_wait([&] { status = controller.start_input(ui); });
        EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms) << "a start waited for the desktop's consent";
        EXPECT_TRUE(status.has_value());
        return status.value_or(InputStatus::Unavailable);
    }

    consent_gate gate;
    testing::fake_platform ui;
    std::shared_ptr<input_reader_choice> choice = std::make_shared<input_reader_choice>(gate.spawner());
    InputController controller{Preferences{}, std::make_shared<reader_source>(choice)};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_ready_calls = 0;
};

// At launch with the preference on: the start answers at once and the UI thread goes on while the
// desktop asks; a second start does not ask again; consent brings on_ready, and capture starts.
TEST_F(input_reader, a_launch_start_answers_at_once_and_capture_follows_the_consent) {
    EXPECT_EQ(start_now(), InputStatus::PermissionRequired);
    bool posted = false;
    ui.post_to_ui([&] { posted = true; });
    EXPECT_TRUE(posted);
    EXPECT_EQ(controller.status(), InputStatus::PermissionRequired);
    EXPECT_EQ(start_now(), InputStatus::PermissionRequired);
    EXPECT_FALSE(on_ready_called_within(100ms));

    gate.give();
    ASSERT_TRUE(on_ready_called_within(5s));
    EXPECT_EQ(start_now(), InputStatus::Listening);
    EXPECT_EQ(gate.spawns(), 1) << "a second start asked the desktop again";
    EXPECT_EQ(choice->spawns(), 1);
}

// The guide's button while the launch's reader waits: its worker waits for that same reader, the
// UI thread is not held meanwhile, and the answer goes to the guide rather than to on_ready.
TEST_F(input_reader, the_guides_ask_waits_on_its_worker_for_the_reader_already_asked_for) {
    EXPECT_EQ(start_now(), InputStatus::PermissionRequired);
    std::atomic<bool> answered{false};
    result<InputStatus> asked = std::unexpected(std::string("not answered"));
    std::thread worker([&] {
        asked = ask();
        answered = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(answered.load()) << "the guide was answered before the desktop";
    EXPECT_EQ(start_now(), InputStatus::PermissionRequired);

    gate.give();
    worker.join();
    ASSERT_TRUE(asked.has_value()) << asked.error();
    EXPECT_EQ(*asked, InputStatus::Listening);
    EXPECT_EQ(controller.status(), InputStatus::Listening);
    EXPECT_EQ(gate.spawns(), 1);
    EXPECT_EQ(ready_calls(), 0) << "on_ready was called for a reader the guide waited for";
}

struct refusal_case {
    const char* label;
    hookwise::StartError::Kind kind;
    InputStatus status; // what the guide hears, as before the wait moved off the UI thread
};

class input_reader_refusal : public input_reader, public ::testing::WithParamInterface<refusal_case> {};

// A refusal answers the guide as it always did and holds the reader back: later starts ask the
// desktop nothing until the user presses the button again.
TEST_P(input_reader_refusal, answers_the_guide_and_holds_the_reader_back) {
    gate.give(GetParam().kind, true);
    const auto asked = ask();
    ASSERT_TRUE(asked.has_value()) << asked.error();
    EXPECT_EQ(*asked, GetParam().status);
    EXPECT_TRUE(choice->held_back.load());
    EXPECT_EQ(start_now(), InputStatus::PermissionRequired);
    EXPECT_EQ(gate.spawns(), 1);

    const auto again = ask();
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(gate.spawns(), 2) << "the user's second ask did not reach the desktop";
    EXPECT_EQ(ready_calls(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    input_reader, input_reader_refusal,
    ::testing::Values(
        refusal_case{"dismissed", hookwise::StartError::Kind::ReaderEnded, InputStatus::PermissionRequired},
        refusal_case{"no_keyboard", hookwise::StartError::Kind::NoReadableKeyboard, InputStatus::PermissionRequired},
        refusal_case{"failed", hookwise::StartError::Kind::Failed, InputStatus::Unavailable}),
    [](const ::testing::TestParamInfo<refusal_case>& param) { return std::string(param.param.label); });

// Quitting while the desktop still asks: the wait is called off at once, the guide's worker goes,
// the reader ends, and on_ready never comes.
TEST_F(input_reader, quitting_while_the_desktop_asks_ends_the_wait_and_the_reader) {
    const std::string pid_file = ::testing::TempDir() + "input-reader-test-pid";
    std::remove(pid_file.c_str());
    auto waiting = std::make_shared<input_reader_choice>([&](std::stop_token stop) {
        return hookwise::spawn_reader(consent_gate::ready_reader(pid_file, false), std::move(stop));
    });
    std::atomic<int> ready{0};
    waiting->on_ready = [&] { ++ready; };
    waiting->preferred = [] { return true; };
    ASSERT_FALSE(waiting->start_capture(nullptr).has_value());
    std::thread worker(
        [&] { (void)waiting->ask([] { return result<InputStatus>(InputStatus::PermissionRequired); }); });

    pid_t pid = -1;
    for (int i = 0; i < 300 && pid <= 0; ++i) {
        std::this_thread::sleep_for(10ms);
        if (std::FILE* file = std::fopen(pid_file.c_str(), "r")) {
            if (std::fscanf(file, "%d", &pid) != 1) {
                pid = -1;
            }
            std::fclose(file);
        }
    }
    ASSERT_GT(pid, 0) << "the stand-in reader never ran";
    const auto began = std::chrono::steady_clock::now();
    waiting->shut_down();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "the reader outlived the quit";
    EXPECT_EQ(ready.load(), 0);
    EXPECT_EQ(waiting->spawns(), 1);
    std::remove(pid_file.c_str());
}

// One reader, one password: a key-stream shortcut service listening beside the controller hears a
// combination typed on the reader's stream, its handler on the service's own thread; the
// controller's capture hears the same keys, its cursor follows the reader's pointer, and nobody
// asks for a second reader.
TEST_F(input_reader, one_reader_feeds_the_controller_its_cursor_and_the_shortcuts) {
    using hookwise::test::record;
    const auto frame = [](std::uint16_t code, std::int32_t value) {
        return std::vector<tovi_input_record>{record(1, EV_KEY, code, value), record(1, EV_SYN, SYN_REPORT)};
    };
    std::vector<tovi_input_record> keys;
    for (const auto& [code, value] : {std::pair{KEY_LEFTCTRL, 1},
                                      {KEY_LEFTALT, 1},
                                      {KEY_F8, 1},
                                      {KEY_F8, 0},
                                      {KEY_LEFTALT, 0},
                                      {KEY_LEFTCTRL, 0}}) {
        const auto part = frame(static_cast<std::uint16_t>(code), value);
        keys.insert(keys.end(), part.begin(), part.end());
    }
    // The pointer moves after the motion thread's first look, which comes a period into capture.
    const std::vector<tovi_input_record> motion{record(2, EV_REL, REL_X, 40), record(2, EV_SYN, SYN_REPORT)};
    hookwise::test::stand_in_reader reader;
    reader.parts = {{{record(1, TOVI_RECORD_ADDED, 0, 0, TOVI_ROLE_KEYBOARD),
                      record(2, TOVI_RECORD_ADDED, 0, 0, TOVI_ROLE_POINTER), record(0, TOVI_RECORD_READY, 0, 1)}},
                    {keys, 300ms},
                    {motion, 600ms},
                    {motion, 300ms}};
    gate.use(reader.command());

    struct heard {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<shortcut_state, std::string>> calls; // with the handler's thread
    };
    const auto shortcuts = std::make_shared<heard>();
    const auto service = make_key_stream_shortcut_service(
        [this](hookwise::HookCallback callback) -> std::expected<std::unique_ptr<capture_listener>, capture_failure> {
            return choice->listen(std::move(callback));
        });
    ASSERT_TRUE(service->start([shortcuts](const Shortcut&, shortcut_state state) {
        std::array<char, 16> name{};
        pthread_getname_np(pthread_self(), name.data(), name.size());
        const std::scoped_lock lock(shortcuts->mutex);
        shortcuts->calls.emplace_back(state, name.data());
        shortcuts->changed.notify_all();
    }));
    ASSERT_TRUE(service->register_shortcut(parse_shortcut("CommandOrControl+Alt+F8").value()).has_value());
    EXPECT_EQ(choice->spawns(), 0) << "the shortcut service asked for a reader of its own";

    EXPECT_EQ(start_now(), InputStatus::PermissionRequired);
    gate.give();
    ASSERT_TRUE(on_ready_called_within(5s));
    EXPECT_EQ(start_now(), InputStatus::Listening);

    {
        std::unique_lock lock(shortcuts->mutex);
        shortcuts->changed.wait_for(lock, 5s, [&] { return shortcuts->calls.size() >= 2; });
        EXPECT_EQ(shortcuts->calls,
                  (std::vector<std::pair<shortcut_state, std::string>>{{shortcut_state::pressed, "tovi-shortcuts"},
                                                                       {shortcut_state::released, "tovi-shortcuts"}}));
    }
    const auto heard_by_the_pet = [&](std::string_view prefix) {
        for (int i = 0; i < 300; ++i) {
            for (const auto& event : ui.events_to("pet")) {
                if (event.name.starts_with(prefix)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    EXPECT_TRUE(heard_by_the_pet("tap:")) << "the controller's capture missed the keys";
    EXPECT_TRUE(heard_by_the_pet("mouse:moving")) << "the cursor did not follow the reader's pointer";
    EXPECT_EQ(gate.spawns(), 1);
    EXPECT_EQ(choice->spawns(), 1);
    service->stop();
}

} // namespace
} // namespace tovi
