#include "platform/bridge.hpp"

namespace tovi {

namespace {

bridge_step answer(result<json> value) {
    bridge_step step;
    step.answer = std::move(value);
    return step;
}

bridge_step refuse(std::string_view text) {
    return answer(fail(text));
}

bridge_step act(bridge_step::action what) {
    bridge_step step;
    step.what = what;
    return step;
}

bridge_step subscription(const bridge_rules& rules, std::string_view window, const json& request, bool listen,
                         event_subscriptions& subscriptions) {
    if (!rules.permissions.listen.contains(window)) {
        return refuse(listen_not_allowed_error);
    }
    const auto event = request.find("event");
    if (event == request.end() || !event->is_string()) {
        return refuse(argument_error("event", "expected a string"));
    }
    if (listen) {
        subscriptions.insert(event->get<std::string>());
    } else {
        subscriptions.erase(event->get<std::string>());
    }
    return {};
}

bridge_step invocation(const bridge_rules& rules, std::string_view window, const json& request) {
    const auto name = request.find("command");
    if (name == request.end() || !name->is_string()) {
        return refuse(unknown_command_error(""));
    }
    const auto found = rules.commands.find(name->get<std::string_view>());
    if (found == rules.commands.end()) {
        return refuse(unknown_command_error(name->get<std::string_view>()));
    }
    json args = request.contains("args") ? request["args"] : json::object();
    if (args.is_null()) {
        args = json::object();
    }
    if (!args.is_object()) {
        return refuse(argument_error("args", "expected an object"));
    }
    const command& called = found->second;
    if (called.thread == command_thread::main) {
        return answer(called.run(command_call{window, args}));
    }
    // A worker command may wait for the UI thread, which is running this.
    bridge_step step = act(bridge_step::action::run_on_worker);
    step.worker = called.run;
    step.args = std::move(args);
    return step;
}

} // namespace

std::string origin_of(std::string_view address) {
    const std::size_t scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) {
        return {};
    }
    const std::size_t host_end = address.find_first_of("/?#", scheme_end + 3);
    return std::string(address.substr(0, host_end));
}

bridge_step read_bridge_message(const bridge_rules& rules, std::string_view window, std::string_view page_address,
                                std::string_view message, event_subscriptions& subscriptions) {
    if (page_address.empty() || origin_of(page_address) != rules.allowed_origin) {
        return refuse(foreign_page_error);
    }
    const json request = json::parse(message, nullptr, false);
    if (!request.is_object() || !request.contains("kind") || !request["kind"].is_string()) {
        return refuse(malformed_message_error);
    }
    const auto& kind = request["kind"].get_ref<const std::string&>();
    if (kind == "listen" || kind == "unlisten") {
        return subscription(rules, window, request, kind == "listen", subscriptions);
    }
    if (kind == "drag") {
        if (!rules.permissions.drag.contains(window)) {
            return refuse(drag_not_allowed_error);
        }
        return act(bridge_step::action::start_drag);
    }
    if (kind == "invoke") {
        return invocation(rules, window, request);
    }
    return refuse(malformed_message_error);
}

std::string delivery_script(std::string_view event, std::string_view payload_text) {
    return "window.__toviDeliver&&window.__toviDeliver(" + json(std::string(event)).dump(-1, ' ', true) + "," +
           json(std::string(payload_text)).dump(-1, ' ', true) + ")";
}

} // namespace tovi
