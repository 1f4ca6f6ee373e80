#pragma once

// The system calls a replacement makes on POSIX systems, as one object the replacement is handed:
// a power cut between two of them is what the order guards against, and no test could cause one,
// so a test watches the order instead and fails each call in turn. The program never sees this
// seam: replace_file_atomically(target, temporary, bytes) uses the real calls.

#include "base/atomic_file.hpp"

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovi {

// Each member makes the system call of its name and answers as it does (-1 and errno on failure).
class file_calls {
public:
    file_calls() = default;
    file_calls(const file_calls&) = delete;
    file_calls& operator=(const file_calls&) = delete;
    virtual ~file_calls() = default;

    virtual int unlink(const char* path);
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
};

// replace_file_atomically, through `calls`.
[[nodiscard]] std::expected<void, std::string> replace_file_atomically(file_calls& calls,
                                                                       const std::filesystem::path& target,
                                                                       const std::filesystem::path& temporary,
                                                                       std::string_view bytes);

} // namespace tovi
