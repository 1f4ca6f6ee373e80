#include "base/atomic_file.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>
#include <utility>

namespace tovi {

namespace {

std::unexpected<std::string> failure(std::string_view step, DWORD error) {
    return std::unexpected(std::string{step} + ": " + std::system_category().message(static_cast<int>(error)));
}

class file_handle {
public:
    explicit file_handle(HANDLE handle) : m_handle(handle) {}
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    ~file_handle() {
        if (valid()) {
            ::CloseHandle(m_handle);
        }
    }
    [[nodiscard]] HANDLE get() const { return m_handle; }
    [[nodiscard]] bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }

private:
    HANDLE m_handle;
};

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        DWORD written = 0;
        if (::WriteFile(file, bytes.data(), chunk, &written, nullptr) == FALSE) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         const std::filesystem::path& temporary,
                                                         std::string_view bytes) {
    // A temporary file left by a crash, or a link someone planted under its name, is removed
    // rather than written through: DeleteFileW takes a link away without following it, and the
    // creation below neither follows a link nor accepts anything that appears there in between.
    if (::DeleteFileW(temporary.c_str()) == FALSE) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return failure("remove stale temporary file", error);
        }
    }
    // Shared with no one, so nothing else can open the file while it is incomplete.
    file_handle file{::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!file.valid()) {
        return failure("create temporary file", ::GetLastError());
    }
    const auto abandon = [&temporary](std::string_view step, DWORD error) {
        ::DeleteFileW(temporary.c_str());
        return failure(step, error);
    };
    if (!write_all(file.get(), bytes)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file.release());
        return abandon("write temporary file", error);
    }
    // Without this the move can reach the disk before the data, and a power cut then leaves an
    // empty file where the user's settings were.
    if (::FlushFileBuffers(file.get()) == FALSE) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(file.release());
        return abandon("flush temporary file", error);
    }
    if (::CloseHandle(file.release()) == FALSE) {
        return abandon("close temporary file", ::GetLastError());
    }
    // One rename over the old file: there is no moment without a complete target. Write-through
    // returns only once the move itself is on the disk, as the folder's flush does elsewhere.
    if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
        return abandon("replace file", ::GetLastError());
    }
    return {};
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path, std::size_t limit) {
    // Sharing everything, so that reading never makes a save's replacement of the file fail.
    const file_handle file{::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.valid()) {
        return failure("open file", ::GetLastError());
    }
    // A pipe, a console or a device (NUL behind a link) is refused before anything waits on it.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::unexpected(std::string{"open file: not a regular file"});
    }
    BY_HANDLE_FILE_INFORMATION status{};
    if (::GetFileInformationByHandle(file.get(), &status) == FALSE) {
        return failure("inspect file", ::GetLastError());
    }
    if ((status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::unexpected(std::string{"open file: not a regular file"});
    }
    const std::uint64_t size = (std::uint64_t{status.nFileSizeHigh} << 32U) | status.nFileSizeLow;
    if (size > limit) {
        return std::unexpected(std::string{"read file: too large"});
    }
    std::string bytes;
    std::array<char, 4096> buffer{};
    while (true) {
        DWORD got = 0;
        if (::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == FALSE) {
            return failure("read file", ::GetLastError());
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer.data(), got);
        // The file may grow while it is read; the size seen at the start is no promise.
        if (bytes.size() > limit) {
            return std::unexpected(std::string{"read file: too large"});
        }
    }
}

} // namespace tovi
