#include "platform/shortcut_core.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovi {
namespace {

// A backend's grab and release, recorded; the grab fails while `refusal` is set.
struct recording_backend {
    std::vector<std::string> grabbed;
    std::vector<std::string> released;
    std::optional<std::string> refusal;
    int next_handle = 1;

    auto grab(std::string_view key) {
        return [this, key]() -> result<int> {
            if (refusal) {
                return fail(*refusal);
            }
            grabbed.emplace_back(key);
            return next_handle++;
        };
    }
    auto release() {
        return
            [this](shortcut_claims<std::string, int>::claim& claim) { released.push_back(std::to_string(claim.held)); };
    }
};

const Shortcut ctrl_k{shortcut_modifier::control, "KeyK"};
const Shortcut alt_f5{shortcut_modifier::alt, "F5"};

TEST(shortcut_claims, registered_twice_and_unregistered_once_keeps_the_grab) {
    recording_backend backend;
    shortcut_claims<std::string, int> claims;
    ASSERT_TRUE(claims.add("Control+KeyK", ctrl_k, backend.grab("Control+KeyK")));
    ASSERT_TRUE(claims.add("Control+KeyK", ctrl_k, backend.grab("Control+KeyK")));
    EXPECT_EQ(backend.grabbed, std::vector<std::string>{"Control+KeyK"}) << "the second claim grabs nothing";
    EXPECT_EQ(claims.count("Control+KeyK"), 2);

    ASSERT_TRUE(claims.remove("Control+KeyK", backend.release()));
    EXPECT_TRUE(backend.released.empty()) << "one claim is left";
    ASSERT_NE(claims.find("Control+KeyK"), nullptr);
    EXPECT_EQ(claims.find("Control+KeyK")->shortcut, ctrl_k);

    // The last one lets go of what its grab kept, once.
    ASSERT_TRUE(claims.remove("Control+KeyK", backend.release()));
    EXPECT_EQ(backend.released, std::vector<std::string>{"1"});
    EXPECT_TRUE(claims.empty());

    const auto again = claims.remove("Control+KeyK", backend.release());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "combination not registered");
    EXPECT_EQ(backend.released.size(), 1U);
}

TEST(shortcut_claims, each_key_is_grabbed_and_released_on_its_own) {
    recording_backend backend;
    shortcut_claims<std::string, int> claims;
    ASSERT_TRUE(claims.add("Control+KeyK", ctrl_k, backend.grab("Control+KeyK")));
    ASSERT_TRUE(claims.add("Alt+F5", alt_f5, backend.grab("Alt+F5")));
    EXPECT_EQ(backend.grabbed, (std::vector<std::string>{"Control+KeyK", "Alt+F5"}));

    ASSERT_TRUE(claims.remove("Alt+F5", backend.release()));
    EXPECT_EQ(backend.released, std::vector<std::string>{"2"}) << "Alt+F5's own grab goes";
    EXPECT_EQ(claims.count("Control+KeyK"), 1);
    EXPECT_EQ(claims.count("Alt+F5"), 0);
}

TEST(shortcut_claims, a_failed_grab_leaves_no_count) {
    recording_backend backend;
    shortcut_claims<std::string, int> claims;
    backend.refusal = "combination held by another program";
    const auto refused = claims.add("Control+KeyK", ctrl_k, backend.grab("Control+KeyK"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "combination held by another program") << "the backend's own words";
    EXPECT_EQ(claims.count("Control+KeyK"), 0);
    EXPECT_TRUE(claims.empty());

    // Nothing to let go of, and the next claim grabs anew instead of counting on the failure.
    const auto unclaimed = claims.remove("Control+KeyK", backend.release());
    ASSERT_FALSE(unclaimed);
    EXPECT_EQ(unclaimed.error(), "combination not registered");
    backend.refusal.reset();
    ASSERT_TRUE(claims.add("Control+KeyK", ctrl_k, backend.grab("Control+KeyK")));
    EXPECT_EQ(backend.grabbed, std::vector<std::string>{"Control+KeyK"});
    ASSERT_TRUE(claims.remove("Control+KeyK", backend.release()));
    EXPECT_EQ(backend.released, std::vector<std::string>{"1"});
}

TEST(shortcut_claims, a_failed_grab_beside_a_held_one_leaves_that_one_alone) {
    recording_backend backend;
    shortcut_claims<std::string, int> claims;
    ASSERT_TRUE(claims.add("Alt+F5", alt_f5, backend.grab("Alt+F5")));
    backend.refusal = "combination cannot be grabbed";
    EXPECT_FALSE(claims.add("Control+KeyK", ctrl_k, backend.grab("Control+KeyK")));
    // A key held already is counted without asking the backend, which would refuse now.
    ASSERT_TRUE(claims.add("Alt+F5", alt_f5, backend.grab("Alt+F5")));
    EXPECT_EQ(claims.size(), 1U);
    EXPECT_EQ(claims.count("Alt+F5"), 2);
}

TEST(shortcut_claims, with_nothing_to_grab_only_counts) {
    shortcut_claims<std::string> claims;
    ASSERT_TRUE(claims.add("Alt+F5", alt_f5));
    ASSERT_TRUE(claims.add("Alt+F5", alt_f5));
    ASSERT_TRUE(claims.remove("Alt+F5"));
    EXPECT_EQ(claims.count("Alt+F5"), 1);
    ASSERT_TRUE(claims.remove("Alt+F5"));
    EXPECT_FALSE(claims.remove("Alt+F5"));
}

enum class step { start, stop };

struct life_case {
    const char* label;
    std::vector<step> steps;
    const char* refusal; // null: admitted
};

void PrintTo(const life_case& c, std::ostream* out) {
    *out << c.label;
}

class service_life : public testing::TestWithParam<life_case> {};

TEST_P(service_life, refuses_calls_outside_its_run_in_the_services_words) {
    shortcut_service_life life;
    for (const step s : GetParam().steps) {
        if (s == step::start) {
            life.started();
        } else {
            life.stopped();
        }
    }
    const auto admitted = life.admits();
    if (GetParam().refusal == nullptr) {
        EXPECT_TRUE(admitted) << admitted.error();
        EXPECT_TRUE(life.running());
    } else {
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error(), GetParam().refusal);
        EXPECT_FALSE(life.running());
    }
}

INSTANTIATE_TEST_SUITE_P(
    shortcut_core, service_life,
    testing::Values(life_case{"before_start", {}, "shortcut service not started"},
                    life_case{"running", {step::start}, nullptr},
                    life_case{"after_stop", {step::start, step::stop}, "shortcut service stopped"},
                    life_case{"stopped_before_it_started", {step::stop}, "shortcut service stopped"},
                    life_case{"started_again_after_a_stop", {step::start, step::stop, step::start}, nullptr}),
    [](const auto& test) { return std::string{test.param.label}; });

TEST(shortcut_service_thread, only_the_marked_thread_is_the_services_own) {
    shortcut_service_thread own;
    EXPECT_FALSE(own.here()) << "no thread is marked before the loop runs";

    std::promise<void> marked;
    std::promise<void> checked;
    std::promise<bool> seen_inside;
    std::thread loop([&] {
        own.enter();
        seen_inside.set_value(own.here());
        marked.set_value();
        checked.get_future().wait();
        own.leave();
    });
    marked.get_future().wait();
    EXPECT_TRUE(seen_inside.get_future().get()) << "the loop and its handler are on the service's thread";
    EXPECT_FALSE(own.here()) << "a caller is not, while the loop runs";
    checked.set_value();
    loop.join();

    // A thread after the loop ended may be given the same id: it must not pass for the service's.
    std::promise<bool> seen_later;
    std::thread later([&] { seen_later.set_value(own.here()); });
    EXPECT_FALSE(seen_later.get_future().get());
    later.join();
}

} // namespace
} // namespace tovi
