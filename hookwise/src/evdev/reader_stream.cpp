#include "reader_stream.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <system_error>
#include <utility>

extern char** environ;

namespace hookwise::detail::reader {

stream::stream(pid_t pid, unique_fd input, unique_fd output) noexcept
    : m_pid(pid), m_input(std::move(input)), m_output(std::move(output)) {}

stream::stream(stream&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_input(std::move(other.m_input)), m_output(std::move(other.m_output)),
      m_partial(std::move(other.m_partial)), m_ended(other.m_ended) {}

stream::~stream() {
    finish();
}

std::expected<stream, std::string> stream::spawn(const std::vector<std::string>& argv) {
    if (argv.empty() || !argv.front().starts_with('/')) {
        return std::unexpected(std::string("the reader is named by an absolute path"));
    }
    std::array<int, 2> in{-1, -1};
    std::array<int, 2> out{-1, -1};
    if (::pipe2(in.data(), O_CLOEXEC) < 0) {
        return std::unexpected(errno_text("pipe2"));
    }
    const unique_fd in_read(in[0]);
    unique_fd in_write(in[1]);
    if (::pipe2(out.data(), O_CLOEXEC) < 0) {
        return std::unexpected(errno_text("pipe2"));
    }
    unique_fd out_read(out[0]);
    const unique_fd out_write(out[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args.front(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return std::unexpected("start the input reader: " + std::error_code(failed, std::generic_category()).message());
    }
    if (::fcntl(out_read.get(), F_SETFL, O_NONBLOCK) < 0) {
        const stream started(pid, std::move(in_write), std::move(out_read));
        return std::unexpected(errno_text("fcntl"));
    }
    return stream(pid, std::move(in_write), std::move(out_read));
}

std::vector<tovi_input_record> stream::read() {
    std::vector<tovi_input_record> records;
    std::array<unsigned char, 64 * sizeof(tovi_input_record)> buffer;
    // Bounded like a device's reads, so that a busy reader cannot hold the capture's other work up.
    for (int reads = 0; reads < 8; ++reads) {
        const auto got = ::read(m_output.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            m_ended = got == 0 || errno != EAGAIN;
            break;
        }
        m_partial.insert(m_partial.end(), buffer.begin(), buffer.begin() + got);
        if (static_cast<std::size_t>(got) < buffer.size()) {
            break;
        }
    }
    const std::size_t whole = m_partial.size() / sizeof(tovi_input_record);
    if (whole == 0) {
        return records;
    }
    records.resize(whole);
    std::memcpy(records.data(), m_partial.data(), whole * sizeof(tovi_input_record));
    m_partial.erase(m_partial.begin(),
                    m_partial.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(tovi_input_record)));
    return records;
}

int stream::finish() noexcept {
    if (m_pid <= 0) {
        return -1;
    }
    // The end of its input ends the reader. pkexec may still be waiting for the user's answer,
    // which the signal ends; once the reader runs as root a refusal is harmless.
    m_input.reset();
    m_output.reset();
    const pid_t pid = std::exchange(m_pid, -1);
    ::kill(pid, SIGTERM);
    int status = 0;
    pid_t waited = -1;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace hookwise::detail::reader
