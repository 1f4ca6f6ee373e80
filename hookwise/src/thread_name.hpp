#pragma once

#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace hookwise::detail {

inline void set_current_thread_name(std::string_view name) noexcept {
#if defined(_WIN32)
    // Looked up at run time: Windows before 10 (1607) has no thread names.
    using set_description_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const auto set_description = reinterpret_cast<set_description_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description != nullptr) {
        const std::wstring wide(name.begin(), name.end());
        set_description(GetCurrentThread(), wide.c_str());
    }
#else
    // Linux refuses names longer than 15 bytes instead of cutting them.
    char buffer[16] = {};
    name.copy(buffer, sizeof buffer - 1);
    pthread_setname_np(pthread_self(), buffer);
#endif
}

} // namespace hookwise::detail
