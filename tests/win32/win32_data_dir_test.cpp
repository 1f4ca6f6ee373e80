#include "win32/data_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <filesystem>

namespace tovi::detail {
namespace {

// The local folder as the environment names it, which every program of the session reads.
std::filesystem::path local_app_data_from_environment() {
    std::array<wchar_t, 32768> value{};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), static_cast<DWORD>(value.size()));
    return length > 0 && length < value.size() ? std::filesystem::path(value.data()) : std::filesystem::path();
}

TEST(win32_data_dir, is_the_program_folder_in_the_local_application_data_folder) {
    const auto expected_base = local_app_data_from_environment();
    ASSERT_FALSE(expected_base.empty());
    const auto folder = local_app_data_dir("com.corvel.tovi");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->lexically_normal(), (expected_base / L"com.corvel.tovi").lexically_normal());
    // Nothing is made on the way: only a save creates the folder.
    EXPECT_FALSE(std::filesystem::exists(*folder));
}

TEST(win32_data_dir, keeps_a_name_beyond_the_ansi_code_page) {
    const auto folder = local_app_data_dir("com.corvel.tovi-猫");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->filename().wstring(), L"com.corvel.tovi-\u732B");
}

} // namespace
} // namespace tovi::detail
