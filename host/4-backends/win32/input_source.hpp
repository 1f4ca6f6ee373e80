#pragma once

// What input capture asks of the Windows desktop beside the hooks: where the cursor is, and
// whether the focused control takes a password.

#include "input/input_source.hpp"

#include <memory>

namespace tovi::detail {

// The cursor in physical pixels, whatever the process's DPI awareness; null when it cannot be read.
[[nodiscard]] std::unique_ptr<cursor_probe> make_win32_cursor_probe();

enum class secure_check_method {
    automation_first, // UI Automation's IsPassword where it is available, else the Win32 check
    win32_only,       // the focused control is an edit control with ES_PASSWORD
};

// Asks about the focused control of the foreground window. Used by one thread, which initialises
// COM for itself on the first check.
class win32_secure_input_probe final : public secure_input_probe {
public:
    explicit win32_secure_input_probe(secure_check_method method = secure_check_method::automation_first);
    win32_secure_input_probe(const win32_secure_input_probe&) = delete;
    win32_secure_input_probe& operator=(const win32_secure_input_probe&) = delete;
    ~win32_secure_input_probe() override;

    // UI Automation first, where allowed and available; where it cannot tell, the Win32 check;
    // "unknown" for a control neither can see into.
    secure_answer check() override;
    // Lets go of UI Automation and of the focus events, which are taken up again at the next check.
    void pause() override;
    // Whether the focus has moved since the answer in use was given: to another window, or inside
    // one (between a browser's fields) as the focused program reports it to UI Automation or in the
    // system's focus events, which are heard from the first check until a pause.
    [[nodiscard]] bool news_waiting() const noexcept override;
    void settle() noexcept override;

    // Whether the last check could ask UI Automation.
    [[nodiscard]] bool uses_automation() const;

private:
    struct impl;
    std::unique_ptr<impl> m_impl;
};

} // namespace tovi::detail
