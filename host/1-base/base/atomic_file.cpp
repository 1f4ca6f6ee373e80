#include "base/atomic_file.hpp"

#include "base/atomic_file_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace tovi {

namespace {

std::unexpected<std::string> failure(std::string_view step, int error) {
    return std::unexpected(std::string{step} + ": " + std::generic_category().message(error));
}

class file_descriptor {
public:
    explicit file_descriptor(int fd) : m_fd(fd) {}
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    ~file_descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// A descriptor the replacement opened through its calls, closed through them too.
class call_descriptor {
public:
    call_descriptor(file_calls& calls, int fd) : m_calls(calls), m_fd(fd) {}
    call_descriptor(const call_descriptor&) = delete;
    call_descriptor& operator=(const call_descriptor&) = delete;
    ~call_descriptor() {
        if (m_fd >= 0) {
            m_calls.close(m_fd);
        }
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

private:
    file_calls& m_calls;
    int m_fd;
};

bool write_all(file_calls& calls, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = calls.write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

int file_calls::unlink(const char* path) {
    return ::unlink(path);
}

int file_calls::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

ssize_t file_calls::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}

int file_calls::fsync(int fd) {
    return ::fsync(fd);
}

int file_calls::close(int fd) {
    return ::close(fd);
}

int file_calls::rename(const char* from, const char* to) {
    return ::rename(from, to);
}

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         const std::filesystem::path& temporary,
                                                         std::string_view bytes) {
    file_calls system;
    return replace_file_atomically(system, target, temporary, bytes);
}

std::expected<void, std::string> replace_file_atomically(file_calls& calls, const std::filesystem::path& target,
                                                         const std::filesystem::path& temporary,
                                                         std::string_view bytes) {
    // A temporary file left by a crash, or a link someone planted under its name, is removed
    // rather than written through: unlink takes the name away without following it, and the
    // exclusive creation below refuses whatever appears there in between.
    if (calls.unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        return failure("remove stale temporary file", errno);
    }
    call_descriptor file{calls,
                         calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (file.get() < 0) {
        return failure("create temporary file", errno);
    }
    const auto abandon = [&calls, &temporary](std::string_view step, int error) {
        calls.unlink(temporary.c_str());
        return failure(step, error);
    };
    if (!write_all(calls, file.get(), bytes)) {
        return abandon("write temporary file", errno);
    }
    // Without this the rename can reach the disk before the data, and a power cut then leaves
    // an empty file where the user's settings were.
    if (calls.fsync(file.get()) != 0) {
        return abandon("flush temporary file", errno);
    }
    if (calls.close(file.release()) != 0) {
        return abandon("close temporary file", errno);
    }
    // One rename over the old file: there is no moment without a complete target.
    if (calls.rename(temporary.c_str(), target.c_str()) != 0) {
        return abandon("replace file", errno);
    }
    // The new content is in place; flushing the folder only makes the rename itself durable, so a
    // failure here must not report the save as failed while the file already holds it.
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path{"."};
    const call_descriptor directory{calls, calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)};
    if (directory.get() >= 0) {
        calls.fsync(directory.get());
    }
    return {};
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking so that a FIFO put at the path cannot hold start-up in open(); it is then
    // refused below, as is anything else that is not a plain file.
    const file_descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.get() < 0) {
        return failure("open file", errno);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return failure("inspect file", errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(std::string{"open file: not a regular file"});
    }
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > limit) {
        return std::unexpected(std::string{"read file: too large"});
    }
    std::string bytes;
    std::array<char, 4096> buffer{};
    while (true) {
        const auto got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure("read file", errno);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
        // The file may grow while it is read; the size seen at the start is no promise.
        if (bytes.size() > limit) {
            return std::unexpected(std::string{"read file: too large"});
        }
    }
}

} // namespace tovi
