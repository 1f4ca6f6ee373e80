#include "save_loop_process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <utility>

namespace tovi::testing {

struct save_loop_process::running {
    pid_t pid;
};

namespace {

// Beside the test program, where the build puts it.
std::filesystem::path helper_path() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / TOVI_SAVE_LOOP_NAME;
}

} // namespace

std::expected<save_loop_process, std::string> save_loop_process::start(const std::filesystem::path& folder) {
    const auto helper = helper_path();
    int out[2];
    if (::pipe(out) != 0) {
        return std::unexpected("pipe failed");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return std::unexpected("fork failed");
    }
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(helper.c_str(), helper.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char ready = 0;
    const auto got = ::read(out[0], &ready, 1);
    ::close(out[0]);
    if (got != 1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return std::unexpected("the save loop ended before its first save");
    }
    return save_loop_process(std::make_unique<running>(running{child}));
}

save_loop_process::save_loop_process(std::unique_ptr<running> process) noexcept : m_process(std::move(process)) {}
save_loop_process::save_loop_process(save_loop_process&&) noexcept = default;
save_loop_process& save_loop_process::operator=(save_loop_process&&) noexcept = default;

save_loop_process::~save_loop_process() {
    if (m_process) {
        ::kill(m_process->pid, SIGKILL);
        ::waitpid(m_process->pid, nullptr, 0);
    }
}

std::expected<void, std::string> save_loop_process::kill() {
    const auto process = std::exchange(m_process, nullptr);
    if (::kill(process->pid, SIGKILL) != 0) {
        return std::unexpected("kill failed");
    }
    int status = 0;
    if (::waitpid(process->pid, &status, 0) != process->pid) {
        return std::unexpected("waitpid failed");
    }
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        return std::unexpected("the loop ended by itself");
    }
    return {};
}

} // namespace tovi::testing
