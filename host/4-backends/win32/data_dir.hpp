#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <string_view>

namespace tovi::detail {

// The user's local application-data folder (not the roaming one: the saved window position
// belongs to this machine's screens) joined with the program's identifier; not created.
[[nodiscard]] result<std::filesystem::path> local_app_data_dir(std::string_view identifier);

} // namespace tovi::detail
