// What a web view backend is told to do: which events reach a page that is behind, when a page
// whose process keeps ending is given up, and where a page is loaded from.

#include "platform/crash_budget.hpp"
#include "platform/event_pacer.hpp"
#include "platform/page_address.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tovi {
namespace {

using namespace std::chrono_literals;

json state(std::vector<std::string> keys) {
    return json{{"keys", std::move(keys)}, {"buttons", json::array()}, {"secure", false}};
}

TEST(event_delivery, each_event_is_delivered_as_the_list_says) {
    struct delivery_case {
        const char* event;
        event_delivery expected;
    };
    for (const auto& c :
         {delivery_case{"props:state", event_delivery::latest_state}, delivery_case{"tap:left", event_delivery::capped},
          delivery_case{"tap:right", event_delivery::capped},
          delivery_case{"preferences:changed", event_delivery::as_sent},
          delivery_case{"props:clear", event_delivery::as_sent},
          delivery_case{"props:state:extra", event_delivery::as_sent},
          delivery_case{"shortcut:status", event_delivery::as_sent}}) {
        EXPECT_EQ(delivery_of(c.event), c.expected) << c.event;
    }
}

// A page that answers nothing gets as many states as it may hold and no more; each answer lets
// the latest waiting one go, and what was replaced meanwhile never goes at all.
TEST(event_pacer, a_page_that_is_behind_gets_only_the_latest_state_once_it_has_room) {
    event_pacer pacer;
    std::vector<std::string> sent;
    for (int i = 0; i < event_pacer::states_in_page_limit; ++i) {
        ASSERT_TRUE(pacer.offer_state("pet", state({"Key" + std::string(1, static_cast<char>('A' + i))})));
        auto next = pacer.take_state("pet");
        ASSERT_TRUE(next);
        sent.push_back(*next);
    }
    // Full: the offers wait, replacing one another, and none asks for a delivery.
    EXPECT_FALSE(pacer.offer_state("pet", state({"KeyX"})));
    EXPECT_FALSE(pacer.offer_state("pet", state({"KeyY"})));
    EXPECT_FALSE(pacer.take_state("pet"));
    // Another window has room of its own.
    EXPECT_TRUE(pacer.offer_state("settings", state({"KeyQ"})));

    pacer.state_taken_in("pet");
    const auto next = pacer.take_state("pet");
    ASSERT_TRUE(next);
    // KeyX was pressed and replaced while the page was behind: it is sent once with the latest.
    EXPECT_EQ(json::parse(*next).at("keys"), json::array({"KeyX", "KeyY"}));
    pacer.state_taken_in("pet");
    const auto last = pacer.take_state("pet");
    ASSERT_TRUE(last);
    EXPECT_EQ(json::parse(*last).at("keys"), json::array({"KeyY"}));
    EXPECT_FALSE(pacer.take_state("pet"));
    // Nothing waits and the page has room: the next offer arranges its own delivery.
    for (int i = 0; i < event_pacer::states_in_page_limit; ++i) {
        pacer.state_taken_in("pet");
    }
    EXPECT_TRUE(pacer.offer_state("pet", state({})));
}

TEST(event_pacer, taps_beyond_what_the_paws_could_show_are_dropped_until_the_page_runs_some) {
    event_pacer pacer;
    for (int i = 0; i < event_pacer::pending_taps_limit; ++i) {
        ASSERT_TRUE(pacer.admit_tap()) << i;
    }
    EXPECT_FALSE(pacer.admit_tap());
    pacer.tap_run();
    EXPECT_TRUE(pacer.admit_tap());
    EXPECT_FALSE(pacer.admit_tap());
}

TEST(crash_budget, three_crashes_in_a_minute_give_the_window_up_until_it_is_shown_again) {
    const crash_budget::clock::time_point start{};
    crash_budget budget;
    EXPECT_FALSE(budget.shown_again()); // nothing to load again
    for (const auto at : {0s, 10s, 20s}) {
        EXPECT_EQ(budget.crashed(start + at), crash_budget::verdict::reload) << at.count();
    }
    EXPECT_EQ(budget.crashed(start + 59s), crash_budget::verdict::give_up);
    EXPECT_TRUE(budget.given_up());

    EXPECT_TRUE(budget.shown_again());
    EXPECT_FALSE(budget.given_up());
    // A fresh start: the crashes before do not count any more.
    EXPECT_EQ(budget.crashed(start + 60s), crash_budget::verdict::reload);
}

TEST(crash_budget, crashes_older_than_a_minute_are_forgotten) {
    const crash_budget::clock::time_point start{};
    crash_budget budget;
    for (const auto at : {0s, 30s, 50s, 91s, 111s, 150s}) {
        EXPECT_EQ(budget.crashed(start + at), crash_budget::verdict::reload) << at.count();
    }
    EXPECT_EQ(budget.crashed(start + 151s), crash_budget::verdict::give_up);
}

TEST(page_address, names_the_session_and_software_drawing_after_the_page) {
    struct address_case {
        const char* base;
        const char* page;
        const char* session;
        bool software;
        const char* expected;
    };
    for (const auto& c : {
             address_case{"tovi://localhost/", "index.html", "x11", false, "tovi://localhost/index.html?session=x11"},
             address_case{"tovi://localhost/", "index.html#/settings", "wayland", true,
                          "tovi://localhost/index.html#/settings?session=wayland&graphics=software"},
             address_case{"http://localhost:1420/", "index.html?view=guide", "x11", true,
                          "http://localhost:1420/index.html?view=guide&session=x11&graphics=software"},
         }) {
        EXPECT_EQ(page_address(c.base, c.page, c.session, c.software), c.expected) << c.page;
    }
}

} // namespace
} // namespace tovi
