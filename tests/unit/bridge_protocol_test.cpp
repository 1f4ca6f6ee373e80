// The page bridge's protocol without a web view: what each message from a page gets, by
// window, origin and command, and the wording of every refusal.

#include "platform/bridge.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tovi {
namespace {

class bridge_protocol : public ::testing::Test {
protected:
    bridge_protocol() {
        add_command(commands, "echo", command_thread::main, [this](const command_call& call) -> result<json> {
            ++main_runs;
            return json{{"window", std::string(call.window)}, {"args", call.args}};
        });
        add_command(commands, "slow", command_thread::worker, [this](const command_call&) -> result<json> {
            ++worker_runs;
            return json("done");
        });
        add_command(commands, "fails", command_thread::main,
                    [](const command_call&) -> result<json> { return fail("设置不可用"); });
        permissions.listen = {"pet", "settings"};
        permissions.drag = {"pet"};
    }

    bridge_step send(std::string_view window, std::string_view message,
                     std::string_view address = "tovi://localhost/index.html?view=settings") {
        return read_bridge_message(bridge_rules{commands, permissions, "tovi://localhost"}, window, address, message,
                                   subscriptions);
    }
    static std::string refusal(const bridge_step& step) {
        if (step.what != bridge_step::action::reply) return "<not a reply>";
        return step.answer ? "<answered " + step.answer->dump() + ">" : step.answer.error();
    }

    command_table commands;
    page_permissions permissions;
    event_subscriptions subscriptions;
    int main_runs = 0;
    int worker_runs = 0;
};

TEST_F(bridge_protocol, refusals_and_their_wording) {
    struct refused {
        const char* why;
        std::string_view window;
        std::string_view message;
        std::string_view address;
        std::string_view text;
    };
    const std::string_view ours = "tovi://localhost/index.html";
    const refused cases[] = {
        {"a page of another origin", "pet", R"({"kind":"invoke","command":"echo"})", "https://example.invalid/",
         "refused: the page is not one of Tovi's own"},
        {"a look-alike origin", "pet", R"({"kind":"invoke","command":"echo"})", "tovi://localhost.example/",
         "refused: the page is not one of Tovi's own"},
        {"no page at all", "pet", R"({"kind":"invoke","command":"echo"})", "",
         "refused: the page is not one of Tovi's own"},
        {"not JSON", "pet", "{kind", ours, "malformed bridge message"},
        {"not an object", "pet", "[1]", ours, "malformed bridge message"},
        {"no kind", "pet", R"({"command":"echo"})", ours, "malformed bridge message"},
        {"a kind that is not text", "pet", R"({"kind":1})", ours, "malformed bridge message"},
        {"an unknown kind", "pet", R"({"kind":"eval"})", ours, "malformed bridge message"},
        {"no command name", "pet", R"({"kind":"invoke"})", ours, "unknown command \"\""},
        {"a command name that is not text", "pet", R"({"kind":"invoke","command":5})", ours, "unknown command \"\""},
        {"a name outside the table", "pet", R"({"kind":"invoke","command":"Echo"})", ours, "unknown command \"Echo\""},
        {"arguments that are not an object", "pet", R"({"kind":"invoke","command":"echo","args":7})", ours,
         "invalid argument \"args\": expected an object"},
        {"the guide subscribing", "permissions", R"({"kind":"listen","event":"ping"})", ours,
         "not allowed: this window may not subscribe to events"},
        {"an event name that is not text", "pet", R"({"kind":"listen","event":3})", ours,
         "invalid argument \"event\": expected a string"},
        {"settings dragged", "settings", R"({"kind":"drag"})", ours, "not allowed: this window may not be dragged"},
        {"a command's own failure", "pet", R"({"kind":"invoke","command":"fails"})", ours, "设置不可用"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(refusal(send(c.window, c.message, c.address)), c.text);
    }
    EXPECT_EQ(main_runs, 0) << "nothing refused runs a command";
    EXPECT_TRUE(subscriptions.empty());
}

TEST_F(bridge_protocol, main_thread_commands_run_here_with_the_callers_window) {
    const auto step = send("settings", R"({"kind":"invoke","command":"echo","args":{"a":[1,"x"]}})");
    ASSERT_EQ(step.what, bridge_step::action::reply);
    ASSERT_TRUE(step.answer.has_value());
    EXPECT_EQ(step.answer->dump(), R"({"window":"settings","args":{"a":[1,"x"]}})");

    for (const char* message :
         {R"({"kind":"invoke","command":"echo"})", R"({"kind":"invoke","command":"echo","args":null})"}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(send("pet", message).answer.value_or(json()).at("args"), json::object()) << "absent or null means {}";
    }
    EXPECT_EQ(main_runs, 3);
}

TEST_F(bridge_protocol, worker_commands_are_handed_back_not_run) {
    auto step = send("pet", R"({"kind":"invoke","command":"slow","args":{"n":2}})");
    ASSERT_EQ(step.what, bridge_step::action::run_on_worker);
    EXPECT_EQ(worker_runs, 0) << "a worker command may wait for the UI thread, which is the caller";
    EXPECT_EQ(step.args, json({{"n", 2}}));
    ASSERT_TRUE(step.worker);
    EXPECT_EQ(step.worker(command_call{"pet", step.args}), json("done"));
}

TEST_F(bridge_protocol, subscriptions_follow_listen_and_unlisten) {
    EXPECT_TRUE(send("pet", R"({"kind":"listen","event":"props:state"})").answer.has_value());
    EXPECT_TRUE(send("pet", R"({"kind":"listen","event":"ping"})").answer.has_value());
    EXPECT_TRUE(send("pet", R"({"kind":"unlisten","event":"ping"})").answer.has_value());
    EXPECT_TRUE(send("pet", R"({"kind":"unlisten","event":"never"})").answer.has_value());
    EXPECT_EQ(subscriptions, event_subscriptions{"props:state"});
}

TEST_F(bridge_protocol, only_the_pet_starts_a_drag) {
    EXPECT_EQ(send("pet", R"({"kind":"drag"})").what, bridge_step::action::start_drag);
    EXPECT_EQ(send("settings", R"({"kind":"drag"})").what, bridge_step::action::reply);
}

TEST_F(bridge_protocol, the_development_server_is_our_origin_in_development_builds) {
    const bridge_rules rules{commands, permissions, "http://localhost:1420"};
    const auto invoke = R"({"kind":"invoke","command":"echo"})";
    EXPECT_TRUE(read_bridge_message(rules, "pet", "http://localhost:1420/?view=pet", invoke, subscriptions).answer);
    EXPECT_FALSE(read_bridge_message(rules, "pet", "http://localhost:1421/", invoke, subscriptions).answer);
    EXPECT_FALSE(read_bridge_message(rules, "pet", "tovi://localhost/", invoke, subscriptions).answer);
}

TEST(origin_of, scheme_host_and_port) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"tovi://localhost/index.html?view=pet", "tovi://localhost"},
        {"tovi://localhost", "tovi://localhost"},
        {"http://localhost:1420/x#y", "http://localhost:1420"},
        {"tovi://localhost?x", "tovi://localhost"},
        {"about:blank", ""},
        {"", ""},
    };
    for (const auto& [address, origin] : cases) {
        EXPECT_EQ(origin_of(address), origin) << address;
    }
}

TEST(delivery_script, carries_event_and_payload_as_string_literals) {
    const std::string script = delivery_script("ping", R"({"text":"</script>')"
                                                       "\xE2\x80\xA8"
                                                       R"("})");
    EXPECT_EQ(script, R"(window.__toviDeliver&&window.__toviDeliver("ping","{\"text\":\"</script>'\u2028\"}"))");
}

} // namespace
} // namespace tovi
