#pragma once

#include <hookwise/hookwise.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace hookwise::detail {

// What a cursor_sampler reads through; each backend brings its own.
struct cursor_connection {
    cursor_connection() = default;
    cursor_connection(const cursor_connection&) = delete;
    cursor_connection& operator=(const cursor_connection&) = delete;
    virtual ~cursor_connection() = default;

    // The position now, or nothing when it cannot be read.
    virtual std::optional<cursor_position> position() noexcept = 0;
};

using cursor_result = std::expected<std::unique_ptr<cursor_connection>, std::string>;

} // namespace hookwise::detail
