#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovi {

// Ordered: records go out with their keys in the documented order (files, events, results).
using json = nlohmann::ordered_json;

// Every fallible operation of the host reports its failure as a text the caller may show.
template <class T = void> using result = std::expected<T, std::string>;

// The failure of any result, carrying this text.
inline std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string{text});
}

} // namespace tovi
