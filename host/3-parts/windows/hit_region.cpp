#include "windows/hit_region.hpp"

#include "base/windows.hpp"

#include <string>

namespace tovi {

namespace {

constexpr std::string_view rects_name = "rects";

result<std::int32_t> coordinate(const json& value, std::int32_t least) {
    if (!value.is_number_integer()) {
        return fail("expected whole numbers");
    }
    // A parsed non-negative number is unsigned: read as int64 it could wrap into range.
    const bool in_range = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max_hit_coordinate) &&
                                    value.get<std::uint64_t>() >= static_cast<std::uint64_t>(least)
                              : value.get<std::int64_t>() >= least && value.get<std::int64_t>() <= max_hit_coordinate;
    if (!in_range) {
        return fail("a coordinate is out of range");
    }
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

} // namespace

result<std::vector<window_rect>> read_hit_region(const json& args) {
    const auto rects = require_argument(args, rects_name, json::value_t::array);
    if (!rects) {
        return std::unexpected(rects.error());
    }
    const json& list = **rects;
    if (list.empty()) {
        return std::unexpected(argument_error(rects_name, "expected at least one rectangle"));
    }
    if (list.size() > max_hit_rects) {
        return std::unexpected(
            argument_error(rects_name, "expected at most " + std::to_string(max_hit_rects) + " rectangles"));
    }
    std::vector<window_rect> out;
    out.reserve(list.size());
    for (const json& item : list) {
        if (!item.is_array() || item.size() != 4) {
            return std::unexpected(argument_error(rects_name, "expected [x, y, width, height] rectangles"));
        }
        const auto x = coordinate(item[0], 0);
        const auto y = coordinate(item[1], 0);
        const auto width = coordinate(item[2], 1);
        const auto height = coordinate(item[3], 1);
        for (const auto* part : {&x, &y, &width, &height}) {
            if (!*part) {
                return std::unexpected(argument_error(rects_name, part->error()));
            }
        }
        out.push_back(window_rect{*x, *y, *width, *height});
    }
    return out;
}

void add_hit_region_command(command_table& table, platform& ui) {
    add_command(table, "set_hit_region", command_thread::main, [&ui](const command_call& call) -> result<json> {
        // Another page shaping the cat's window could hide it from the user's clicks.
        if (call.window != pet_label) {
            return fail(command_not_allowed_error);
        }
        const auto rects = read_hit_region(call.args);
        if (!rects) {
            return std::unexpected(rects.error());
        }
        if (const auto applied = ui.set_input_region(pet_label, *rects); !applied) {
            return std::unexpected(applied.error());
        }
        return json(nullptr);
    });
}

} // namespace tovi
