#pragma once

#include <pthread.h>

#include <string_view>

namespace tovi::detail {

// Names the calling thread for debuggers, `top -H` and crash reports.
inline void name_this_thread(std::string_view name) noexcept {
    // Linux refuses names over 15 bytes rather than cutting them.
    char buffer[16] = {};
    name.copy(buffer, sizeof buffer - 1);
    pthread_setname_np(pthread_self(), buffer);
}

} // namespace tovi::detail
