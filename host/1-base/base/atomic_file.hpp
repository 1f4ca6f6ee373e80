#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovi {

// Replaces `target` with `bytes` so that a crash at any moment leaves either the old or the new
// content: write `temporary` (a sibling), flush it to disk, rename it over `target`, flush the
// folder. The error names the step and the system's reason, never a path.
[[nodiscard]] std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                                       const std::filesystem::path& temporary,
                                                                       std::string_view bytes);

// The whole file, or nothing when it cannot be opened or read.
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

} // namespace tovi
