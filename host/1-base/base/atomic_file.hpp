#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovi {

// Replaces `target` with `bytes` so that a crash at any moment leaves either the old or the new
// content: write `temporary` (a sibling), flush it to disk, rename it over `target`, and make the
// rename durable (POSIX: flush the folder; Windows: a write-through move). Whatever already sits
// at `temporary` is removed first, never written through, so a link there cannot redirect the
// write. A failed replacement keeps the old file and leaves no temporary one behind. The error
// names the step and the system's reason, never a path.
[[nodiscard]] std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                                       const std::filesystem::path& temporary,
                                                                       std::string_view bytes);

// The settings files are a few hundred bytes; anything much bigger is not one of ours.
inline constexpr std::size_t small_file_limit = std::size_t{64} * 1024;

// The whole file, or nothing when it cannot be opened or read, is not a regular file (a FIFO
// or device at the path is refused without waiting on it), or holds more than `limit` bytes.
[[nodiscard]] std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path,
                                                                      std::size_t limit = small_file_limit);

} // namespace tovi
