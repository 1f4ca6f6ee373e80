#include "platform/state_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovi {
namespace {

json state(std::vector<std::string> keys, bool secure = false) {
    return json{{"keys", std::move(keys)}, {"buttons", json::array()}, {"secure", secure}};
}

// Offers the states while the page is behind, then takes what goes out once it catches up.
std::vector<json> deliveries(const std::vector<json>& offered) {
    state_queue queue;
    for (const auto& s : offered) {
        queue.offer(s);
    }
    std::vector<json> out;
    while (auto next = queue.take()) {
        out.push_back(json::parse(*next));
    }
    return out;
}

TEST(state_queue, only_the_latest_state_goes_out_unless_it_lost_a_key) {
    struct queue_case {
        const char* label;
        std::vector<json> offered;
        std::vector<json> delivered;
    };
    const queue_case cases[] = {
        {"one state", {state({"KeyA"})}, {state({"KeyA"})}},
        {"a key still held: the latest only", {state({"KeyA"}), state({"KeyA", "KeyB"})}, {state({"KeyA", "KeyB"})}},
        {"pressed and let go while behind: lit, then let go",
         {state({"KeyA"}), state({})},
         {state({"KeyA"}), state({})}},
        {"several such keys, one still held",
         {state({"KeyA"}), state({}), state({"KeyB"}), state({"KeyC"})},
         {state({"KeyA", "KeyB", "KeyC"}), state({"KeyC"})}},
        {"a key let go and pressed again is held in the latest",
         {state({"KeyA"}), state({}), state({"KeyA"})},
         {state({"KeyA"})}},
        {"a password field shows no lost key", {state({"KeyA"}), state({}, true)}, {state({}, true)}},
        {"lost before a password field, shown after it", {state({"KeyA"}), state({}, true), state({})}, {state({})}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(deliveries(c.offered), c.delivered);
    }
}

TEST(state_queue, a_delivery_is_arranged_only_when_nothing_waits) {
    state_queue queue;
    EXPECT_FALSE(queue.take().has_value());
    EXPECT_TRUE(queue.offer(state({"KeyA"})));
    EXPECT_FALSE(queue.offer(state({})));
    // The state with the lost key goes out; the latest still waits behind it.
    ASSERT_TRUE(queue.take().has_value());
    EXPECT_TRUE(queue.waiting());
    EXPECT_FALSE(queue.offer(state({"KeyB"})));
    EXPECT_EQ(json::parse(queue.take().value()), state({"KeyB"}));
    EXPECT_FALSE(queue.waiting());
    EXPECT_TRUE(queue.offer(state({})));
}

} // namespace
} // namespace tovi
