#include "save_loop_process.hpp"

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace tovi::testing {

struct save_loop_process::running {
    HANDLE process;

    explicit running(HANDLE handle) : process(handle) {}
    running(const running&) = delete;
    running& operator=(const running&) = delete;
    ~running() { ::CloseHandle(process); }
};

namespace {

// The exit code the test kills with; the loop never ends with it by itself.
constexpr UINT killed_code = 0x7E57;

// Beside the test program, where the build puts it.
std::filesystem::path helper_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path() / TOVI_SAVE_LOOP_NAME;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// One argument quoted so that the C runtime's command-line splitting gives it back unchanged.
std::wstring command_line_argument(std::wstring_view argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

void end(HANDLE process) {
    ::TerminateProcess(process, killed_code);
    ::WaitForSingleObject(process, INFINITE);
}

} // namespace

std::expected<save_loop_process, std::string> save_loop_process::start(const std::filesystem::path& folder) {
    const auto helper = helper_path();
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (::CreatePipe(&read_end, &write_end, &inherited, 0) == FALSE) {
        return std::unexpected("CreatePipe failed");
    }
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    // Both its outputs go to the pipe: the first byte is then '1' only after a complete save.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring command_line = command_line_argument(helper.native()) + L" " + command_line_argument(folder.native());
    PROCESS_INFORMATION created{};
    const BOOL started = ::CreateProcessW(helper.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                          nullptr, nullptr, &startup, &created);
    ::CloseHandle(write_end);
    if (started == FALSE) {
        ::CloseHandle(read_end);
        return std::unexpected("CreateProcessW failed: " + std::to_string(::GetLastError()));
    }
    ::CloseHandle(created.hThread);
    auto process = std::make_unique<running>(created.hProcess);

    char ready = 0;
    DWORD got = 0;
    const BOOL read = ::ReadFile(read_end, &ready, 1, &got, nullptr);
    ::CloseHandle(read_end);
    if (read == FALSE || got != 1 || ready != '1') {
        end(process->process);
        return std::unexpected("the save loop failed before its first save");
    }
    return save_loop_process(std::move(process));
}

save_loop_process::save_loop_process(std::unique_ptr<running> process) noexcept : m_process(std::move(process)) {}
save_loop_process::save_loop_process(save_loop_process&&) noexcept = default;
save_loop_process& save_loop_process::operator=(save_loop_process&&) noexcept = default;

save_loop_process::~save_loop_process() {
    if (m_process) {
        end(m_process->process);
    }
}

std::expected<void, std::string> save_loop_process::kill() {
    const auto process = std::exchange(m_process, nullptr);
    // Fails once the process has ended, which the exit code below then tells.
    ::TerminateProcess(process->process, killed_code);
    if (::WaitForSingleObject(process->process, INFINITE) != WAIT_OBJECT_0) {
        return std::unexpected("WaitForSingleObject failed");
    }
    DWORD code = 0;
    if (::GetExitCodeProcess(process->process, &code) == FALSE || code != killed_code) {
        return std::unexpected("the loop ended by itself");
    }
    return {};
}

} // namespace tovi::testing
