#pragma once

#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace hookwise::detail {

inline void set_current_thread_name(std::string_view name) noexcept
{
#if defined(_WIN32)
    std::wstring wide(name.begin(), name.end());
    SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
    // Linux refuses names longer than 15 bytes instead of cutting them.
    char buffer[16] = {};
    name.copy(buffer, sizeof buffer - 1);
    pthread_setname_np(pthread_self(), buffer);
#endif
}

}  // namespace hookwise::detail
