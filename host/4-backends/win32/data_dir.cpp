#include "win32/data_dir.hpp"

#include "win32/text.hpp"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <memory>

namespace tovi::detail {

namespace {

struct task_memory_free {
    void operator()(wchar_t* text) const noexcept { CoTaskMemFree(text); }
};

} // namespace

result<std::filesystem::path> local_app_data_dir(std::string_view identifier) {
    wchar_t* raw = nullptr;
    // What comes back is the caller's to free, whether the call succeeds or not.
    const HRESULT outcome = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
    const std::unique_ptr<wchar_t, task_memory_free> base(raw);
    if (FAILED(outcome) || base == nullptr || *base == L'\0') {
        return fail("no local application-data folder");
    }
    // Built from UTF-16 on both sides: a narrow path would go through the ANSI code page, which
    // cannot spell every user's folder name.
    const std::u16string name = utf16_of(identifier);
    return std::filesystem::path(base.get()) / std::wstring(name.begin(), name.end());
}

} // namespace tovi::detail
