#pragma once

#include <windows.h>

namespace tovi::detail {

// Names the calling thread for debuggers and crash reports.
inline void name_this_thread(const wchar_t* name) noexcept {
    // Looked up at run time: Windows before 10 (1607) has no thread names.
    using set_description_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const auto set_description = reinterpret_cast<set_description_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description != nullptr) {
        set_description(GetCurrentThread(), name);
    }
}

} // namespace tovi::detail
