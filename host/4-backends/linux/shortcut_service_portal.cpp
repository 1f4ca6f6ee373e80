#include "linux/shortcut_service_portal.hpp"

#include "linux/portal_bus.hpp"
#include "linux/portal_trigger.hpp"
#include "linux/thread_name.hpp"
#include "platform/shortcut_core.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tovi::detail {

namespace {

using namespace std::chrono_literals;
using namespace portal;

// However short the first wait is set, failures never retry in a tight loop.
constexpr std::chrono::milliseconds min_rebind_wait = 100ms;

// --- the service ----------------------------------------------------------------------------

struct portal_response {
    bool stopped = false; // the service stopped before the portal answered
    std::uint32_t code = 2;
    variant_ptr results;
};

using binding_set = shortcut_claims<std::string>; // by portal id

// Shared with the service thread, which may outlive the service when the handler destroys it.
struct portal_state {
    explicit portal_state(portal_shortcut_options chosen) : options(std::move(chosen)) {}
    portal_state(const portal_state&) = delete;
    portal_state& operator=(const portal_state&) = delete;
    ~portal_state() {
        if (connection) {
            g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
        }
    }

    const portal_shortcut_options options;

    // Set by start before the service runs, read-only afterwards.
    object_ptr<GDBusConnection> connection;
    std::string request_prefix; // our Request objects' path up to the token
    std::unique_ptr<GMainContext, context_unref> context;
    shortcut_service_thread own_thread; // the one that receives the portal's signals and runs the handler
    // Not a GMainLoop: a quit that comes before g_main_loop_run starts is lost.
    std::atomic<bool> quitting{false};

    std::mutex operation; // one bind at a time: each builds on the set the last one left

    std::mutex mutex; // guards everything below
    shortcut_service::handler on_shortcut;
    shortcut_service::claims_handler on_claims;
    shortcut_service_life life;
    unsigned next_token = 0;
    std::map<std::string, std::promise<portal_response>> pending; // by Request path
    std::string session; // the session whose activations count; empty while none
    binding_set bound;   // what is bound, or while `lost`, what is to be bound again
    bool lost = false;   // the desktop ended the session that held `bound`
    bool retry_now = false;
    std::condition_variable rebind_wake; // `lost`, `retry_now` or `life` changed

    std::string token() {
        const std::scoped_lock lock(mutex);
        return "tovi" + std::to_string(++next_token);
    }

    // --- the service thread ---

    static void on_response(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* path,
                            const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
            return;
        }
        auto* state = static_cast<portal_state*>(data);
        const std::scoped_lock lock(state->mutex);
        const auto it = state->pending.find(path);
        if (it == state->pending.end()) {
            return;
        }
        portal_response response;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
        response.results.reset(results);
        it->second.set_value(std::move(response));
        state->pending.erase(it);
    }

    static void on_activation(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                              const gchar* /*interface*/, const gchar* signal, GVariant* parameters, gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
            return;
        }
        auto* state = static_cast<portal_state*>(data);
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
        Shortcut shortcut;
        shortcut_service::handler copy;
        {
            const std::scoped_lock lock(state->mutex);
            // Only the current session counts: while a changed set is being bound the old session
            // still serves, and a press seen by both would otherwise be reported twice.
            if (state->life.has_stopped() || session != state->session) {
                return;
            }
            const auto* claim = state->bound.find(id);
            if (claim == nullptr) {
                return;
            }
            shortcut = claim->shortcut;
            copy = state->on_shortcut;
        }
        if (!copy) {
            return;
        }
        // Every activation goes out as it comes: a portal that sends no Deactivated must not
        // leave a combination that can never be pressed again.
        const auto pressed = std::string_view(signal) == "Activated";
        try {
            copy(shortcut, pressed ? shortcut_state::pressed : shortcut_state::released);
        } catch (...) {
            // The thread outlives any one press: a handler that throws loses that press only.
        }
    }

    // Under the lock. Nothing is bound any more; what was is kept for the rebinder.
    void session_ended() {
        session.clear();
        lost = !bound.empty();
        rebind_wake.notify_all();
    }

    // The desktop ended our session (the user revoked it, the desktop's own reasons).
    static void on_session_closed(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* path,
                                  const gchar* /*interface*/, const gchar* /*signal*/, GVariant* /*parameters*/,
                                  gpointer data) {
        auto* state = static_cast<portal_state*>(data);
        const std::scoped_lock lock(state->mutex);
        if (!state->session.empty() && path == state->session) {
            state->session_ended();
        }
    }

    // The portal went away, taking our session with it, or came back, ready to bind again. A
    // request it was answering will never be answered.
    static void on_portal_owner(GDBusConnection* /*connection*/, const gchar* /*sender*/, const gchar* /*path*/,
                                const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters,
                                gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) {
            return;
        }
        const gchar* name = nullptr;
        const gchar* old_owner = nullptr;
        const gchar* new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
        if (std::string_view(name) != portal_name) {
            return;
        }
        auto* state = static_cast<portal_state*>(data);
        std::map<std::string, std::promise<portal_response>> abandoned;
        {
            const std::scoped_lock lock(state->mutex);
            if (*old_owner != '\0') {
                abandoned.swap(state->pending);
                if (!state->session.empty()) {
                    state->session_ended();
                }
            }
            if (*new_owner != '\0') {
                state->retry_now = true;
                state->rebind_wake.notify_all();
            }
        }
        for (auto& [path, promise] : abandoned) {
            promise.set_value(portal_response{}); // a failure
        }
    }

    // Subscribed once, before any request: a Response can never come before we listen for it,
    // however quickly the portal answers.
    void run(std::promise<void>& ready) {
        name_this_thread("tovi-shortcuts");
        own_thread.enter();
        g_main_context_push_thread_default(context.get());
        GDBusConnection* bus = connection.get();
        const std::array<guint, 5> subscriptions = {
            g_dbus_connection_signal_subscribe(bus, portal_name, request_interface, "Response", nullptr, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_response, this, nullptr),
            g_dbus_connection_signal_subscribe(bus, portal_name, shortcuts_interface, "Activated", portal_path, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_activation, this, nullptr),
            g_dbus_connection_signal_subscribe(bus, portal_name, shortcuts_interface, "Deactivated", portal_path,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_activation, this, nullptr),
            g_dbus_connection_signal_subscribe(bus, portal_name, session_interface, "Closed", nullptr, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_session_closed, this, nullptr),
            g_dbus_connection_signal_subscribe(bus, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                               "/org/freedesktop/DBus", portal_name, G_DBUS_SIGNAL_FLAGS_NONE,
                                               on_portal_owner, this, nullptr),
        };
        ready.set_value();
        while (!quitting.load()) {
            g_main_context_iteration(context.get(), TRUE);
        }
        for (const guint subscription : subscriptions) {
            g_dbus_connection_signal_unsubscribe(bus, subscription);
        }
        g_main_context_pop_thread_default(context.get());
        own_thread.leave();
    }

    // --- callers' threads ---

    // One portal request: the Response is waited for up to the timeout, after which the request
    // is withdrawn, closing any dialog it opened.
    result<portal_response> request(const char* method, const std::string& token, GVariant* parameters) {
        const variant_ptr owned_parameters(g_variant_ref_sink(parameters));
        std::string path = request_prefix + token;
        std::future<portal_response> answer;
        {
            const std::scoped_lock lock(mutex);
            if (auto admitted = life.admits(); !admitted) {
                return std::unexpected(std::move(admitted.error()));
            }
            answer = pending[path].get_future();
        }
        GError* error = nullptr;
        const variant_ptr reply(g_dbus_connection_call_sync(
            connection.get(), portal_name, portal_path, shortcuts_interface, method, owned_parameters.get(),
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error));
        const error_ptr owned_error(error);
        if (!reply) {
            const std::scoped_lock lock(mutex);
            pending.erase(path);
            // A stop closes the connection under a call still on its way.
            return fail(life.has_stopped() ? shortcut_service_stopped : "shortcut portal unavailable");
        }
        const gchar* handle = nullptr;
        g_variant_get(reply.get(), "(&o)", &handle);
        if (path != handle) {
            // A portal older than handle_token names the Request itself, and can answer only once
            // its reply has told us the name.
            const std::scoped_lock lock(mutex);
            if (const auto it = pending.find(path); it != pending.end()) {
                pending.emplace(handle, std::move(it->second));
                pending.erase(it);
            }
            path = handle;
        }
        if (answer.wait_for(options.response_timeout) != std::future_status::ready) {
            {
                const std::scoped_lock lock(mutex);
                pending.erase(path);
            }
            g_dbus_connection_call(connection.get(), portal_name, path.c_str(), request_interface, "Close", nullptr,
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            return fail("shortcut portal did not answer");
        }
        auto response = answer.get();
        if (response.stopped) {
            return fail(shortcut_service_stopped);
        }
        return response;
    }

    // Fire and forget: a session we give up needs no answer, and our connection's end closes it anyway.
    void close_session(const std::string& session_path) const {
        if (session_path.empty()) {
            return;
        }
        g_dbus_connection_call(connection.get(), portal_name, session_path.c_str(), session_interface, "Close", nullptr,
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    result<std::string> create_session() {
        const std::string token = this->token();
        GVariantBuilder options_builder;
        g_variant_builder_init(&options_builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options_builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options_builder, "{sv}", "session_handle_token",
                              g_variant_new_string(this->token().c_str()));
        auto response = request("CreateSession", token, g_variant_new("(a{sv})", &options_builder));
        if (!response) {
            return std::unexpected(std::move(response.error()));
        }
        if (response->code != 0) {
            return fail("shortcut portal refused a session");
        }
        // Spelled as a string by the interface, though some portals send an object path.
        const variant_ptr handle(g_variant_lookup_value(response->results.get(), "session_handle", nullptr));
        if (!handle || !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                         g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))) {
            return fail("shortcut portal refused a session");
        }
        return std::string(g_variant_get_string(handle.get(), nullptr));
    }

    // Binds `wanted` as the whole set, on a new session: a portal may accept one bind per session
    // only, and the old session keeps serving until the new one is confirmed, so a refusal
    // changes nothing. An empty set needs no session at all.
    result<> bind(const binding_set& wanted, const std::string& required_id) {
        if (wanted.empty()) {
            std::string old;
            {
                const std::scoped_lock lock(mutex);
                old = std::exchange(session, {});
                bound.clear();
                lost = false;
                rebind_wake.notify_all();
            }
            close_session(old);
            return {};
        }
        auto created = create_session();
        if (!created) {
            return std::unexpected(std::move(created.error()));
        }
        const std::string fresh = std::move(*created);
        auto bound_there = bind_on(fresh, wanted, required_id);
        if (!bound_there) {
            close_session(fresh);
            return bound_there;
        }
        std::string old;
        {
            const std::scoped_lock lock(mutex);
            if (life.has_stopped()) {
                close_session(fresh);
                return fail(shortcut_service_stopped);
            }
            old = std::exchange(session, fresh);
            bound = wanted;
            lost = false;
            rebind_wake.notify_all();
        }
        close_session(old);
        return {};
    }

    result<> bind_on(const std::string& fresh, const binding_set& wanted, const std::string& required_id) {
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& [id, entry] : wanted) {
            g_variant_builder_add(&shortcuts, "(s@a{sv})", id.c_str(), shortcut_properties(entry.shortcut));
        }
        const std::string token = this->token();
        GVariantBuilder options_builder;
        g_variant_builder_init(&options_builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options_builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        const auto response =
            request("BindShortcuts", token,
                    g_variant_new("(oa(sa{sv})sa{sv})", fresh.c_str(), &shortcuts, "", &options_builder));
        if (!response) {
            return std::unexpected(response.error());
        }
        if (response->code == 1) {
            return fail("combination refused by the user");
        }
        if (response->code != 0) {
            return fail("shortcut portal failed");
        }
        // The user may give a combination another trigger, which is theirs to choose; one left
        // out was not bound at all, which for us is the same as held by another program.
        if (!required_id.empty() && !answer_lists(*response, required_id)) {
            return fail("combination held by another program");
        }
        return {};
    }

    // The rebinder's thread: binds the lost set again, waiting longer after each failure, and
    // tells the watcher when the claims stop or start working. Only this thread calls the
    // watcher, so it hears the changes in the order they happened.
    void rebind_loop() {
        name_this_thread("tovi-rebind");
        bool reported = true;
        auto wait = options.rebind_first_wait;
        std::unique_lock lock(mutex);
        while (!life.has_stopped()) {
            if (const bool working = !lost; working != reported) {
                reported = working;
                const auto watcher = on_claims;
                lock.unlock();
                if (watcher) {
                    try {
                        watcher(working);
                    } catch (...) {
                        // A watcher that throws misses this change only.
                    }
                }
                lock.lock();
                continue;
            }
            if (!lost) {
                wait = options.rebind_first_wait;
                rebind_wake.wait(lock, [this] { return life.has_stopped() || lost; });
                continue;
            }
            rebind_wake.wait_for(lock, wait, [this] { return life.has_stopped() || !lost || retry_now; });
            if (life.has_stopped() || !lost) {
                continue;
            }
            retry_now = false;
            lock.unlock();
            bool bound_again = false;
            {
                const std::scoped_lock one_bind(operation);
                binding_set wanted;
                bool still_lost = false;
                {
                    const std::scoped_lock check(mutex);
                    still_lost = lost && !life.has_stopped();
                    wanted = bound;
                }
                bound_again = !still_lost || bind(wanted, {}).has_value();
            }
            lock.lock();
            wait = bound_again ? options.rebind_first_wait
                               : std::min(std::max(wait * 2, min_rebind_wait), options.rebind_longest_wait);
        }
    }

    // Floating, for the builder to take.
    [[nodiscard]] GVariant* shortcut_properties(const Shortcut& shortcut) const {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        std::string description = options.description ? options.description() : std::string();
        if (description.empty()) {
            description = portal_default_description;
        }
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
        const auto trigger = portal_trigger_of(shortcut);
        if (trigger.has_value()) {
            g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger->c_str()));
        }
        return g_variant_builder_end(&properties);
    }

    static bool answer_lists(const portal_response& response, const std::string& id) {
        const variant_ptr shortcuts(
            g_variant_lookup_value(response.results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
        if (!shortcuts) {
            return false;
        }
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts.get());
        const gchar* listed = nullptr;
        GVariant* properties = nullptr;
        bool found = false;
        while (g_variant_iter_loop(&iter, "(&s@a{sv})", &listed, &properties)) {
            found = found || id == listed;
        }
        return found;
    }
};

class portal_shortcut_service final : public shortcut_service {
public:
    explicit portal_shortcut_service(portal_shortcut_options options)
        : m_state(std::make_shared<portal_state>(std::move(options))) {}
    portal_shortcut_service(const portal_shortcut_service&) = delete;
    portal_shortcut_service& operator=(const portal_shortcut_service&) = delete;

    ~portal_shortcut_service() override {
        stop();
        // Destroyed by its own handler or watcher: the thread holds the state and ends once that
        // returns.
        for (std::thread* thread : {&m_thread, &m_rebinder}) {
            if (thread->joinable()) {
                thread->detach();
            }
        }
    }

    void watch_claims(claims_handler on_change) override {
        const std::scoped_lock lock(m_state->mutex);
        m_state->on_claims = std::move(on_change);
    }

    bool start(handler on_shortcut) override {
        if (m_state->own_thread.here()) {
            const std::scoped_lock lock(m_state->mutex);
            m_state->on_shortcut = std::move(on_shortcut);
            return !m_state->life.has_stopped();
        }
        const std::scoped_lock lifecycle(m_lifecycle);
        {
            const std::scoped_lock lock(m_state->mutex);
            if (m_state->life.has_stopped()) {
                return false;
            }
            m_state->on_shortcut = std::move(on_shortcut);
            if (m_state->life.running()) {
                return true;
            }
        }
        try {
            return connect_and_listen();
        } catch (const std::system_error&) {
            return false; // no thread for the deadline
        }
    }

    result<> register_shortcut(const Shortcut& shortcut) override {
        if (m_state->own_thread.here()) {
            return fail(shortcut_service_busy);
        }
        const std::scoped_lock operation(m_state->operation);
        const std::string id = portal_id_of(shortcut);
        binding_set wanted;
        {
            const std::scoped_lock lock(m_state->mutex);
            if (auto admitted = m_state->life.admits(); !admitted) {
                return admitted;
            }
            if (!m_state->lost && m_state->bound.find(id) != nullptr) {
                return m_state->bound.add(id, shortcut);
            }
            // A set the desktop took back is bound again now, with this claim in it.
            wanted = m_state->bound;
        }
        // Counted in the copy only: the set is the portal's once it has bound it.
        (void)wanted.add(id, shortcut);
        return m_state->bind(wanted, id);
    }

    // The portal has no unbind: the remaining set is bound anew, or the session closed when
    // nothing remains. The combination stops reporting at once, even when the portal refuses.
    result<> unregister_shortcut(const Shortcut& shortcut) override {
        if (m_state->own_thread.here()) {
            return fail(shortcut_service_busy);
        }
        const std::scoped_lock operation(m_state->operation);
        binding_set remaining;
        {
            const std::scoped_lock lock(m_state->mutex);
            if (auto admitted = m_state->life.admits(); !admitted) {
                return admitted;
            }
            bool last = false;
            if (auto removed = m_state->bound.remove(portal_id_of(shortcut), [&last](auto&) { last = true; });
                !removed || !last) {
                return removed;
            }
            remaining = m_state->bound;
        }
        return m_state->bind(remaining, {});
    }

    void stop() override {
        // From within the handler, which cannot wait for its own thread: no further handler runs
        // once it returns, as the loop it returns to has been told to quit; the rest is left to a
        // stop from elsewhere or to the end of the service.
        const bool on_thread = m_state->own_thread.here();
        std::unique_lock lifecycle(m_lifecycle, std::defer_lock);
        if (!on_thread) {
            lifecycle.lock();
        }
        std::map<std::string, std::promise<portal_response>> abandoned;
        std::string session;
        {
            const std::scoped_lock lock(m_state->mutex);
            m_state->life.stopped();
            abandoned.swap(m_state->pending);
            session = std::exchange(m_state->session, {});
            m_state->bound.clear();
            m_state->rebind_wake.notify_all();
        }
        // Callers waiting for the portal learn at once that no answer will come.
        for (auto& [path, promise] : abandoned) {
            portal_response none;
            none.stopped = true;
            promise.set_value(std::move(none));
        }
        if (m_state->context) {
            m_state->close_session(session);
            m_state->quitting.store(true);
            g_main_context_wakeup(m_state->context.get());
        }
        if (on_thread) {
            return;
        }
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_state->connection && !m_closed) {
            m_closed = true;
            g_dbus_connection_close(m_state->connection.get(), nullptr, nullptr, nullptr);
        }
        // After the close, which ends a portal call the rebinder may be waiting in. Stopped from
        // the watcher, the thread ends once that returns.
        if (m_rebinder.joinable() && m_rebinder.get_id() != std::this_thread::get_id()) {
            m_rebinder.join();
        }
    }

private:
    bool connect_and_listen() {
        auto& state = *m_state;
        {
            const deadline limit(offer_check_limit);
            state.connection = connect_session_bus(limit);
            if (!state.connection ||
                interface_version(state.connection.get(), limit.remaining_ms(), limit.cancellable()).value_or(0) < 1) {
                state.connection.reset();
                return false;
            }
        }
        // The portal finds our Requests under our unique name, ':' dropped and '.' as '_'.
        std::string sender = g_dbus_connection_get_unique_name(state.connection.get());
        sender.erase(0, 1);
        std::ranges::replace(sender, '.', '_');
        state.request_prefix = std::string(portal_path) + "/request/" + sender + "/";
        state.context.reset(g_main_context_new());

        std::promise<void> ready;
        auto listening = ready.get_future();
        try {
            m_thread = std::thread([shared = m_state, &ready] { shared->run(ready); });
        } catch (const std::system_error&) {
            state.context.reset();
            g_dbus_connection_close(state.connection.get(), nullptr, nullptr, nullptr);
            state.connection.reset();
            return false;
        }
        listening.wait();
        {
            const std::scoped_lock lock(state.mutex);
            state.life.started();
        }
        try {
            m_rebinder = std::thread([shared = m_state] { shared->rebind_loop(); });
        } catch (const std::system_error&) {
            // Without it a lost session would never come back: no service rather than a broken one.
            {
                const std::scoped_lock lock(state.mutex);
                state.life.stopped();
            }
            state.quitting.store(true);
            g_main_context_wakeup(state.context.get());
            m_thread.join();
            m_closed = true;
            g_dbus_connection_close(state.connection.get(), nullptr, nullptr, nullptr);
            return false;
        }
        return true;
    }

    std::shared_ptr<portal_state> m_state;
    std::mutex m_lifecycle; // start and stop from outside the handler
    std::thread m_thread;
    std::thread m_rebinder;
    bool m_closed = false; // under the lifecycle lock
};

} // namespace

bool portal_offers_global_shortcuts() {
    return offered_version().value_or(0) >= 1;
}

std::unique_ptr<shortcut_service> make_portal_shortcut_service(portal_shortcut_options options) {
    return std::make_unique<portal_shortcut_service>(std::move(options));
}

} // namespace tovi::detail
