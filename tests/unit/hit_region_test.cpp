#include "base/windows.hpp"
#include "fake_platform.hpp"
#include "windows/hit_region.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace tovi {

std::ostream& operator<<(std::ostream& out, const window_rect& r) {
    return out << '[' << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ']';
}

namespace {

class hit_region : public ::testing::Test {
protected:
    void SetUp() override {
        add_hit_region_command(table, ui);
        window_properties pet;
        pet.label = std::string(pet_label);
        pet.width = pet_width;
        pet.height = pet_height;
        ASSERT_TRUE(ui.create_window(pet));
    }

    result<json> call(std::string_view window, const json& rects) {
        return table.at("set_hit_region").run(command_call{window, json{{"rects", rects}}});
    }

    [[nodiscard]] testing::fake_window pet() const { return *ui.window(pet_label); }

    testing::fake_platform ui;
    command_table table;
};

TEST_F(hit_region, the_pet_window_takes_the_pointer_only_where_the_page_says) {
    ASSERT_EQ(call("pet", json::parse("[[120, 40, 160, 150], [30, 200, 340, 140]]")), json(nullptr));
    EXPECT_EQ(pet().input_region, (std::vector<window_rect>{{120, 40, 160, 150}, {30, 200, 340, 140}}));
    // Touching the far edges is still inside: the window is 400 × 340.
    ASSERT_EQ(call("pet", json::parse("[[0, 0, 400, 340]]")), json(nullptr));
    EXPECT_EQ(pet().input_region, (std::vector<window_rect>{{0, 0, 400, 340}}));
    EXPECT_EQ(table.at("set_hit_region").thread, command_thread::main);
}

TEST_F(hit_region, other_windows_may_not_shape_the_pet_window) {
    for (const std::string_view window : {settings_label, guide_label, std::string_view("")}) {
        SCOPED_TRACE(window);
        EXPECT_EQ(call(window, json::parse("[[0, 0, 10, 10]]")), fail(command_not_allowed_error));
    }
    EXPECT_EQ(pet().input_region_calls, 0);
}

TEST_F(hit_region, a_region_the_window_cannot_hold_is_refused_and_the_last_one_stays) {
    ASSERT_EQ(call("pet", json::parse("[[10, 10, 50, 50]]")), json(nullptr));
    const std::string too_many = [] {
        json list = json::array();
        for (std::size_t i = 0; i <= max_hit_rects; ++i) {
            list.push_back({i, 0, 1, 1});
        }
        return list.dump();
    }();
    struct refusal {
        const char* label;
        std::string rects;
        std::string error;
    };
    const std::string shape = argument_error("rects", "expected [x, y, width, height] rectangles");
    const std::string whole = argument_error("rects", "expected whole numbers");
    const std::string range = argument_error("rects", "a coordinate is out of range");
    const refusal cases[] = {
        {"not a list", R"("0,0,10,10")", argument_error("rects", "expected an array")},
        {"empty: the cat could never be clicked again", "[]",
         argument_error("rects", "expected at least one rectangle")},
        {"one more than the cap", too_many,
         argument_error("rects", "expected at most " + std::to_string(max_hit_rects) + " rectangles")},
        {"three numbers", "[[0, 0, 10]]", shape},
        {"five numbers", "[[0, 0, 10, 10, 1]]", shape},
        {"an object", R"([{"x": 0, "y": 0, "width": 1, "height": 1}])", shape},
        {"a fraction", "[[0.5, 0, 10, 10]]", whole},
        {"a string", R"([[0, "0", 10, 10]])", whole},
        {"null", "[[0, 0, null, 10]]", whole},
        {"negative x", "[[-1, 0, 10, 10]]", range},
        {"zero width", "[[0, 0, 0, 10]]", range},
        {"negative height", "[[0, 0, 10, -5]]", range},
        {"past any window", "[[0, 0, 16385, 10]]", range},
        {"wraps as a 32-bit number", "[[4294967296, 0, 10, 10]]", range},
        {"past int64", "[[18446744073709551615, 0, 10, 10]]", range},
        {"reaches past the right edge", "[[391, 0, 10, 10]]", std::string(input_region_outside_error)},
        {"reaches past the bottom edge", "[[0, 300, 10, 41]]", std::string(input_region_outside_error)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(call("pet", json::parse(c.rects)), fail(c.error));
        EXPECT_EQ(pet().input_region, (std::vector<window_rect>{{10, 10, 50, 50}}));
    }
    EXPECT_EQ(pet().input_region_calls, 1);
}

TEST_F(hit_region, the_region_follows_the_size_the_window_has_now) {
    ASSERT_TRUE(ui.set_window_size(pet_label, 600, 510));
    ASSERT_EQ(call("pet", json::parse("[[500, 400, 100, 110]]")), json(nullptr));
    ASSERT_TRUE(ui.set_window_size(pet_label, 400, 340));
    EXPECT_EQ(call("pet", json::parse("[[500, 400, 100, 110]]")), fail(input_region_outside_error));
}

TEST_F(hit_region, a_platform_failure_reaches_the_page) {
    ui.fail("set_input_region", "no pet window to shape");
    EXPECT_EQ(call("pet", json::parse("[[0, 0, 10, 10]]")), fail("no pet window to shape"));
}

} // namespace
} // namespace tovi
