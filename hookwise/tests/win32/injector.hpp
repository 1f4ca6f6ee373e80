#pragma once

// Input for the capture tests on Windows: SendInput, keys as a PC keyboard's driver sends them
// (virtual-key code, scan code, extended flag) under the US layout.

#include "../hook_recorder.hpp"

#include <windows.h>

#include <cstdint>
#include <string>

namespace hookwise::test {

struct physical_key {
    std::uint16_t virtual_key;
    std::uint16_t scan_code;
    bool extended; // sent with the E0 prefix: the navigation block, the right-hand modifiers
};

// Every key the shared tests press; with NumLock off the keypad sends the navigation keys'
// codes with its own scan codes, and without the extended flag.
namespace keys {
inline constexpr physical_key a{'A', 0x1E, false};
inline constexpr physical_key h{'H', 0x23, false};
inline constexpr physical_key i{'I', 0x17, false};
inline constexpr physical_key o{'O', 0x18, false};
inline constexpr physical_key q{'Q', 0x10, false};
inline constexpr physical_key t{'T', 0x14, false};
inline constexpr physical_key v{'V', 0x2F, false};
inline constexpr physical_key z{'Z', 0x2C, false};
inline constexpr physical_key digit_0{'0', 0x0B, false};
inline constexpr physical_key digit_1{'1', 0x02, false};
inline constexpr physical_key shift_left{VK_LSHIFT, 0x2A, false};
inline constexpr physical_key shift_right{VK_RSHIFT, 0x36, false};
inline constexpr physical_key control_left{VK_LCONTROL, 0x1D, false};
inline constexpr physical_key control_right{VK_RCONTROL, 0x1D, true};
inline constexpr physical_key alt_left{VK_LMENU, 0x38, false};
inline constexpr physical_key alt_right{VK_RMENU, 0x38, true};
inline constexpr physical_key meta_left{VK_LWIN, 0x5B, true};
inline constexpr physical_key context_menu{VK_APPS, 0x5D, true};
inline constexpr physical_key escape{VK_ESCAPE, 0x01, false};
inline constexpr physical_key enter{VK_RETURN, 0x1C, false};
inline constexpr physical_key space{VK_SPACE, 0x39, false};
inline constexpr physical_key backspace{VK_BACK, 0x0E, false};
inline constexpr physical_key tab{VK_TAB, 0x0F, false};
inline constexpr physical_key backquote{VK_OEM_3, 0x29, false};
inline constexpr physical_key minus{VK_OEM_MINUS, 0x0C, false};
inline constexpr physical_key equal{VK_OEM_PLUS, 0x0D, false};
inline constexpr physical_key bracket_left{VK_OEM_4, 0x1A, false};
inline constexpr physical_key backslash{VK_OEM_5, 0x2B, false};
inline constexpr physical_key semicolon{VK_OEM_1, 0x27, false};
inline constexpr physical_key quote{VK_OEM_7, 0x28, false};
inline constexpr physical_key comma{VK_OEM_COMMA, 0x33, false};
inline constexpr physical_key period{VK_OEM_PERIOD, 0x34, false};
inline constexpr physical_key slash{VK_OEM_2, 0x35, false};
inline constexpr physical_key intl_backslash{VK_OEM_102, 0x56, false};
inline constexpr physical_key f1{VK_F1, 0x3B, false};
inline constexpr physical_key f12{VK_F12, 0x58, false};
inline constexpr physical_key f13{VK_F13, 0x64, false};
inline constexpr physical_key home{VK_HOME, 0x47, true};
inline constexpr physical_key end{VK_END, 0x4F, true};
inline constexpr physical_key insert{VK_INSERT, 0x52, true};
inline constexpr physical_key delete_forward{VK_DELETE, 0x53, true};
inline constexpr physical_key page_down{VK_NEXT, 0x51, true};
inline constexpr physical_key arrow_up{VK_UP, 0x48, true};
inline constexpr physical_key arrow_left{VK_LEFT, 0x4B, true};
inline constexpr physical_key arrow_down{VK_DOWN, 0x50, true};
inline constexpr physical_key print_screen{VK_SNAPSHOT, 0x37, true};
inline constexpr physical_key pause{VK_PAUSE, 0x45, false};
inline constexpr physical_key numpad_7{VK_NUMPAD7, 0x47, false};
inline constexpr physical_key numpad_7_unlocked{VK_HOME, 0x47, false};
inline constexpr physical_key numpad_5_unlocked{VK_CLEAR, 0x4C, false};
inline constexpr physical_key numpad_0_unlocked{VK_INSERT, 0x52, false};
inline constexpr physical_key numpad_decimal_unlocked{VK_DELETE, 0x53, false};
inline constexpr physical_key numpad_multiply{VK_MULTIPLY, 0x37, false};
inline constexpr physical_key numpad_subtract{VK_SUBTRACT, 0x4A, false};
inline constexpr physical_key numpad_divide{VK_DIVIDE, 0x35, true};
inline constexpr physical_key numpad_enter{VK_RETURN, 0x1C, true};
inline constexpr physical_key audio_mute{VK_VOLUME_MUTE, 0x20, true};
} // namespace keys

class injector {
public:
    injector() = default;
    injector(const injector&) = delete;
    injector& operator=(const injector&) = delete;
    ~injector() = default;

    // Why input cannot be injected, or empty when it can.
    [[nodiscard]] const std::string& error() const { return m_error; }

    void key(const physical_key& key, bool down);
    void tap(const physical_key& key);
    void button(pointer_button button, bool down);
    // Steps of the wheel: up (positive) or down, right (positive) or left when horizontal.
    void wheel(int steps, bool horizontal);
    void move_by(int dx, int dy);
    // The code a key outside the table is reported with: its virtual-key code.
    [[nodiscard]] std::uint32_t code_of(const physical_key& key) const { return key.virtual_key; }

    // For the Windows-only tests: one keyboard input exactly as given.
    void send_key(std::uint16_t virtual_key, std::uint16_t scan_code, DWORD flags);

private:
    void send(INPUT input);

    std::string m_error;
};

} // namespace hookwise::test
