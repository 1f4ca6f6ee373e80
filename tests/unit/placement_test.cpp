#include "fake_platform.hpp"
#include "windows/placement.hpp"
#include "windows/stand_down.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

namespace tovi {
namespace {

namespace fs = std::filesystem;

// A case's label as a test name: letters and digits kept, anything else an underscore.
std::string case_name(std::string_view label) {
    std::string name;
    for (const char c : label) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}
using testing::fake_platform;

struct reading_case {
    const char* label;
    std::string_view text;
    std::optional<PetPosition> expected;
};

void PrintTo(const reading_case& c, std::ostream* out) {
    *out << c.label << ": " << c.text;
}

class pet_position_reading : public ::testing::TestWithParam<reading_case> {};

TEST_P(pet_position_reading, reads_only_usable_files) {
    EXPECT_EQ(parse_pet_position(GetParam().text), GetParam().expected) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    cases, pet_position_reading,
    ::testing::Values(
        reading_case{"compact object", R"({"x":10,"y":20})", PetPosition{10, 20}},
        reading_case{"members in any order, others skipped",
                     R"({"y":20,"x":10,"screen":{"name":"left","ids":[1,2.5,null]}})", PetPosition{10, 20}},
        reading_case{"a skipped member named twice", R"({"x":1,"note":1,"note":[2,{"x":2.5,"x":"a"}],"y":2})",
                     PetPosition{1, 2}},
        reading_case{"out of range only in a skipped member", R"({"x":1,"y":2,"big":18446744073709551616})",
                     PetPosition{1, 2}},
        reading_case{"negative coordinates", R"({"x":-1920,"y":-300})", PetPosition{-1920, -300}},
        reading_case{"32-bit limits", R"({"x":-2147483648,"y":2147483647})", PetPosition{INT32_MIN, INT32_MAX}},
        reading_case{"two-element array", "[10,20]", PetPosition{10, 20}},
        reading_case{"trailing white space", "{\"x\":1,\"y\":2} \t\r\n", PetPosition{1, 2}},
        reading_case{"only x", R"({"x":10})", std::nullopt},
        reading_case{"fractional x", R"({"x":10.5,"y":20})", std::nullopt},
        reading_case{"x with an exponent", R"({"x":1e1,"y":20})", std::nullopt},
        reading_case{"x written as 10.0", R"({"x":10.0,"y":20})", std::nullopt},
        reading_case{"trailing text", R"({"x":10,"y":20}x)", std::nullopt},
        reading_case{"text after a NUL byte", std::string_view("{\"x\":1,\"y\":2}\0junk", 18), std::nullopt},
        reading_case{"two objects", R"({"x":10,"y":20}{"x":1,"y":2})", std::nullopt},
        reading_case{"empty file", "", std::nullopt},
        reading_case{"duplicate member", R"({"x":10,"x":11,"y":20})", std::nullopt},
        reading_case{"out of range", R"({"x":2147483648,"y":0})", std::nullopt},
        reading_case{"far out of range", R"({"x":18446744073709551616,"y":0})", std::nullopt},
        reading_case{"x as a string", R"({"x":"10","y":20})", std::nullopt},
        reading_case{"x as an object", R"({"x":{},"y":20})", std::nullopt},
        reading_case{"array of three", "[1,2,3]", std::nullopt}, reading_case{"array of one", "[1]", std::nullopt},
        reading_case{"array holding an array", "[[1],2]", std::nullopt},
        reading_case{"bare number", "10", std::nullopt}, reading_case{"null", "null", std::nullopt}),
    [](const auto& test) { return case_name(test.param.label); });

TEST(pet_position_encoding, is_compact_with_x_first) {
    EXPECT_EQ(encode_pet_position({10, 20}), R"({"x":10,"y":20})");
    EXPECT_EQ(encode_pet_position({-1920, -5}), R"({"x":-1920,"y":-5})");
    EXPECT_EQ(encode_pet_position({INT32_MIN, INT32_MAX}), R"({"x":-2147483648,"y":2147483647})");
    EXPECT_EQ(parse_pet_position(encode_pet_position({-7, 8})), (PetPosition{-7, 8}));
}

struct visibility_case {
    const char* label;
    PetPosition position;
    std::vector<monitor_rect> monitors;
    bool visible;
};

void PrintTo(const visibility_case& c, std::ostream* out) {
    *out << c.label;
}

class pet_position_visibility : public ::testing::TestWithParam<visibility_case> {};

TEST_P(pet_position_visibility, needs_48_pixels_on_both_axes) {
    EXPECT_EQ(pet_position_visible(GetParam().position, GetParam().monitors), GetParam().visible) << GetParam().label;
}

const monitor_rect primary{0, 0, 1920, 1080};
const monitor_rect left_of_primary{-1280, -200, 1280, 1024};

INSTANTIATE_TEST_SUITE_P(
    cases, pet_position_visibility,
    ::testing::Values(
        visibility_case{"well inside", {100, 100}, {primary}, true},
        visibility_case{"48 right and bottom", {1920 - 48, 1080 - 48}, {primary}, true},
        visibility_case{"47 right", {1920 - 47, 100}, {primary}, false},
        visibility_case{"47 bottom", {100, 1080 - 47}, {primary}, false},
        visibility_case{"48 from the left edge", {48 - 240, 100}, {primary}, true},
        visibility_case{"47 from the left edge", {47 - 240, 100}, {primary}, false},
        visibility_case{"48 from the top edge", {100, 48 - 240}, {primary}, true},
        visibility_case{"47 from the top edge", {100, 47 - 240}, {primary}, false},
        visibility_case{"on a monitor left of and above the primary", {-1000, -150}, {primary, left_of_primary}, true},
        visibility_case{"on a disconnected second monitor", {2500, 100}, {primary}, false},
        visibility_case{"second monitor qualifies", {2500, 100}, {primary, {1920, 0, 1920, 1080}}, true},
        visibility_case{"corner 30 into the first monitor, 210 into the second",
                        {1920 - 30, 100},
                        {primary, {1920, 0, 1920, 1080}},
                        true},
        visibility_case{"no monitors", {0, 0}, {}, false},
        visibility_case{"extreme corner does not overflow",
                        {INT32_MAX, INT32_MAX},
                        {{INT32_MAX - 100, INT32_MAX - 100, UINT32_MAX, UINT32_MAX}},
                        true},
        visibility_case{"extreme negative", {INT32_MIN, INT32_MIN}, {primary}, false}),
    [](const auto& test) { return case_name(test.param.label); });

class placement : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("tovi-placement-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        ui.data_folder = folder / "com.corvel.tovi";
        window_properties pet;
        pet.label = "pet";
        pet.visible = false;
        ASSERT_TRUE(ui.create_window(pet));
    }
    void TearDown() override {
        if (fs::exists(ui.data_folder)) fs::permissions(ui.data_folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }

    void write_saved(std::string_view text) {
        fs::create_directories(ui.data_folder);
        std::ofstream(ui.data_folder / "window-position.json", std::ios::binary) << text;
    }
    std::string saved() const {
        std::ifstream in(ui.data_folder / "window-position.json", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder;
    fake_platform ui;
};

TEST_F(placement, first_start_centres_shows_and_saves_the_first_drag) {
    ASSERT_TRUE(restore_pet_placement(ui));
    auto pet = ui.window("pet");
    EXPECT_TRUE(pet->centered);
    EXPECT_TRUE(pet->visible);
    EXPECT_FALSE(fs::exists(ui.data_folder / "window-position.json"));

    ui.move("pet", {-12, 345});
    EXPECT_EQ(saved(), R"({"x":-12,"y":345})");
    EXPECT_FALSE(fs::exists(ui.data_folder / "window-position.tmp"));
    ui.move("pet", {7, 8});
    EXPECT_EQ(saved(), R"({"x":7,"y":8})");
}

// A tiling window manager centres every new window moments after it is shown: that is not the
// user's place. Once the cat has settled, or the user has begun dragging it, moves are kept.
TEST_F(placement, the_window_managers_own_placement_at_start_is_not_saved) {
    using namespace std::chrono_literals;
    write_saved(R"({"x":123,"y":87})");
    ASSERT_TRUE(restore_pet_placement(ui, 200ms));
    ui.move_by_desktop("pet", {440, 230});
    flush_pet_position();
    EXPECT_EQ(saved(), R"({"x":123,"y":87})");

    std::this_thread::sleep_for(250ms);
    ui.move_by_desktop("pet", {50, 60}); // the user moved it with the window manager's own gesture
    flush_pet_position();
    EXPECT_EQ(saved(), R"({"x":50,"y":60})");
}

TEST_F(placement, a_drag_at_start_is_saved_at_once) {
    write_saved(R"({"x":123,"y":87})");
    ASSERT_TRUE(restore_pet_placement(ui, std::chrono::hours(1)));
    ui.move_by_desktop("pet", {440, 230});
    ui.move("pet", {441, 232});
    ui.move_by_desktop("pet", {500, 300}); // later moves of that drag, and any after it
    flush_pet_position();
    EXPECT_EQ(saved(), R"({"x":500,"y":300})");
}

// A film full screen on the cat's monitor, and the cat standing down for it.
const front_window film{7, primary, true, false};

// Coming back from standing down, the window is taken in afresh by the window manager, which may
// report it somewhere for a moment (openbox: at 0,0) while it stays where it was. The settling
// starts over, and a drag from before the stand-down does not count for it.
TEST_F(placement, after_standing_down_the_window_managers_report_is_not_saved_until_the_cat_settles_again) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(restore_pet_placement(ui, 200ms));
    ui.move("pet", {440, 230});
    stand_down cat{ui, true};
    cat.front_changed(film);
    ASSERT_TRUE(cat.standing_down());
    std::this_thread::sleep_for(250ms); // the first settling is long over
    cat.front_changed(std::nullopt);
    ASSERT_TRUE(ui.window("pet")->visible);

    ui.move_by_desktop("pet", {0, 0});
    flush_pet_position();
    EXPECT_EQ(saved(), R"({"x":440,"y":230})") << "the window manager's report on the way back";

    std::this_thread::sleep_for(250ms);
    ui.move_by_desktop("pet", {50, 60}); // the user moved it with the window manager's own gesture
    flush_pet_position();
    EXPECT_EQ(saved(), R"({"x":50,"y":60})");
}

TEST_F(placement, hidden_and_shown_again_from_the_menu_the_window_managers_report_is_not_saved) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(restore_pet_placement(ui, 200ms));
    ui.move("pet", {440, 230});
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(ui.hide_window("pet"));
    ASSERT_TRUE(ui.show_window("pet"));
    ui.move_by_desktop("pet", {0, 0});
    flush_pet_position();
    EXPECT_EQ(saved(), R"({"x":440,"y":230})") << "the window manager's report on the way back";
}

TEST_F(placement, a_drag_just_after_standing_down_is_saved_at_once) {
    ASSERT_TRUE(restore_pet_placement(ui, std::chrono::hours(1)));
    ui.move("pet", {440, 230});
    stand_down cat{ui, true};
    std::string kept = R"({"x":440,"y":230})";
    for (const std::int32_t time : {1, 2}) {
        SCOPED_TRACE(time);
        cat.front_changed(film);
        cat.front_changed(std::nullopt);
        ui.move_by_desktop("pet", {0, 0});
        flush_pet_position();
        EXPECT_EQ(saved(), kept) << "the window manager's report on the way back";

        ui.move("pet", {100 * time, 120});
        ui.move_by_desktop("pet", {100 * time + 5, 125}); // later moves of that drag, and any after it
        flush_pet_position();
        kept = encode_pet_position({100 * time + 5, 125});
        EXPECT_EQ(saved(), kept);
    }
}

TEST_F(placement, where_the_compositor_places_windows_the_saved_place_is_kept_untouched) {
    ui.can_place = false;
    write_saved(R"({"x":123,"y":87})");
    ASSERT_TRUE(restore_pet_placement(ui));
    auto pet = ui.window("pet");
    EXPECT_TRUE(pet->visible);
    EXPECT_FALSE(pet->centered);
    EXPECT_FALSE(pet->position.has_value());
    // Whatever the toolkit reports as a move is not ours to keep.
    ui.move("pet", {0, 0});
    flush_pet_position();
    EXPECT_EQ(saved(), R"({"x":123,"y":87})");
}

TEST_F(placement, restores_a_visible_position_exactly) {
    ui.monitor_list = {primary, left_of_primary};
    write_saved(R"({"y":-150,"x":-1000,"note":"kept"})");
    ASSERT_TRUE(restore_pet_placement(ui));
    auto pet = ui.window("pet");
    EXPECT_FALSE(pet->centered);
    EXPECT_EQ(pet->position, (physical_position{-1000, -150}));
    EXPECT_TRUE(pet->visible);
}

TEST_F(placement, centres_when_the_file_is_unusable_or_off_screen) {
    // A usable position padded past the size any position file can have is not read at all.
    const std::string oversized = R"({"x":10,"y":20})" + std::string(64 * 1024, ' ');
    for (const std::string& text :
         std::vector<std::string>{R"({"x":10})", "", R"({"x":5000,"y":5000})", "[1,2,3]", oversized}) {
        ui.close_window("pet");
        window_properties pet;
        pet.label = "pet";
        pet.visible = false;
        ASSERT_TRUE(ui.create_window(pet));
        write_saved(text);
        const std::string shown = text.substr(0, 40);
        ASSERT_TRUE(restore_pet_placement(ui)) << shown;
        EXPECT_TRUE(ui.window("pet")->centered) << shown;
        EXPECT_TRUE(saved() == text) << shown << ": an unusable file is left as it is";
    }
}

TEST_F(placement, failures_that_end_start_up) {
    ui.close_window("pet");
    EXPECT_EQ(restore_pet_placement(ui), std::unexpected(std::string("pet window missing")));

    window_properties pet;
    pet.label = "pet";
    pet.visible = false;
    ASSERT_TRUE(ui.create_window(pet));
    ui.fail("monitors", "no monitors today");
    EXPECT_EQ(restore_pet_placement(ui), std::unexpected(std::string("no monitors today")));
    EXPECT_FALSE(ui.window("pet")->visible) << "never shown before it is placed";

    ui.fail("show_window", "cannot show");
    EXPECT_EQ(restore_pet_placement(ui), std::unexpected(std::string("cannot show")));
}

TEST_F(placement, a_failed_position_or_centring_is_reported_and_start_up_goes_on) {
    write_saved(R"({"x":10,"y":20})");
    ui.fail("set_window_position", "refused");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(restore_pet_placement(ui));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "无法恢复桌宠位置：refused\n");
    EXPECT_FALSE(ui.window("pet")->centered) << "no centring after a failed restore";
    EXPECT_TRUE(ui.window("pet")->visible);

    ui.close_window("pet");
    window_properties pet;
    pet.label = "pet";
    pet.visible = false;
    ASSERT_TRUE(ui.create_window(pet));
    write_saved("");
    ui.fail("center_window", "no idea where");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(restore_pet_placement(ui));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "无法居中桌宠：no idea where\n");
    EXPECT_TRUE(ui.window("pet")->visible);
}

TEST_F(placement, a_read_only_folder_reports_each_failed_save_and_keeps_running) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows ignores a folder's read-only attribute";
#else
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root ignores folder permissions";
    }
#endif
    ASSERT_TRUE(restore_pet_placement(ui));
    fs::permissions(ui.data_folder, fs::perms::owner_read | fs::perms::owner_exec);
    ::testing::internal::CaptureStderr();
    ui.move("pet", {1, 2});
    ui.move("pet", {3, 4});
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors, ::testing::StartsWith("无法保存桌宠位置："));
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2);
    EXPECT_FALSE(fs::exists(ui.data_folder / "window-position.json"));
}

TEST_F(placement, a_failed_save_leaves_the_previous_file) {
    ASSERT_TRUE(restore_pet_placement(ui));
    ui.move("pet", {1, 2});
    // A folder squatting on the temporary name makes the write fail even for root.
    fs::create_directory(ui.data_folder / "window-position.tmp");
    ::testing::internal::CaptureStderr();
    ui.move("pet", {3, 4});
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::StartsWith("无法保存桌宠位置："));
    EXPECT_EQ(saved(), R"({"x":1,"y":2})");
}

// Write system calls made by the calling thread so far, or nothing where the kernel keeps no count.
std::optional<long long> writes_by_this_thread() {
#ifdef _WIN32
    // Windows counts per process only. (Under Wine the Linux path below would still open, and
    // count Wine's own traffic with its server as well.)
    return std::nullopt;
#else
    std::ifstream io("/proc/thread-self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "syscw:") return value;
    }
    return std::nullopt;
#endif
}

TEST_F(placement, a_burst_of_moves_is_saved_off_the_calling_thread_and_the_last_one_wins) {
    ui.threaded_workers = true;
    ASSERT_TRUE(restore_pet_placement(ui));
    const auto writes_before = writes_by_this_thread();
    for (std::int32_t i = 1; i <= 200; ++i) {
        ui.move("pet", {i, -i});
    }
    const auto writes_after = writes_by_this_thread();
    ui.join_workers();

    EXPECT_EQ(saved(), R"({"x":200,"y":-200})");
    EXPECT_FALSE(fs::exists(ui.data_folder / "window-position.tmp"));
    if (!writes_before || !writes_after) GTEST_SKIP() << "no per-thread write count to check the calling thread";
    // Saving on this thread would cost at least one write per move; a runtime such as a sanitizer's
    // may write a few times on its own.
    EXPECT_LT(*writes_after - *writes_before, 20) << "the move handler wrote on the calling thread";
}

TEST_F(placement, flushing_puts_the_last_move_on_disk_without_waiting_for_the_workers) {
    ui.threaded_workers = true;
    ASSERT_TRUE(restore_pet_placement(ui));
    for (std::int32_t i = 1; i <= 200; ++i) {
        ui.move("pet", {-i, i});
    }
    flush_pet_position();
    EXPECT_EQ(saved(), R"({"x":-200,"y":200})");
    EXPECT_FALSE(fs::exists(ui.data_folder / "window-position.tmp"));

    ui.join_workers();
    EXPECT_EQ(saved(), R"({"x":-200,"y":200})") << "no older move written after the flush";
}

} // namespace
} // namespace tovi
