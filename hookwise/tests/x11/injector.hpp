#pragma once

// Input for the capture tests on X11: XTest events on a connection of the test's own, keys named
// by keysym and found through the server's keymap, so the tests do not restate our key table.

#include "../hook_recorder.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cstdint>
#include <string>

struct _XDisplay;

namespace hookwise::test {

// A key by its keysym, or by its key code where the layout gives it none.
struct physical_key {
    unsigned long keysym;
    unsigned keycode;
};

// Every key the shared tests press; the keypad's keys by their NumLock-on and -off keysyms.
namespace keys {
inline constexpr physical_key a{XK_a, 0};
inline constexpr physical_key h{XK_h, 0};
inline constexpr physical_key i{XK_i, 0};
inline constexpr physical_key o{XK_o, 0};
inline constexpr physical_key q{XK_q, 0};
inline constexpr physical_key t{XK_t, 0};
inline constexpr physical_key v{XK_v, 0};
inline constexpr physical_key z{XK_z, 0};
inline constexpr physical_key digit_0{XK_0, 0};
inline constexpr physical_key digit_1{XK_1, 0};
inline constexpr physical_key shift_left{XK_Shift_L, 0};
inline constexpr physical_key shift_right{XK_Shift_R, 0};
inline constexpr physical_key control_left{XK_Control_L, 0};
inline constexpr physical_key control_right{XK_Control_R, 0};
inline constexpr physical_key alt_left{XK_Alt_L, 0};
inline constexpr physical_key alt_right{XK_Alt_R, 0};
inline constexpr physical_key meta_left{XK_Super_L, 0};
inline constexpr physical_key context_menu{XK_Menu, 0};
inline constexpr physical_key escape{XK_Escape, 0};
inline constexpr physical_key enter{XK_Return, 0};
inline constexpr physical_key space{XK_space, 0};
inline constexpr physical_key backspace{XK_BackSpace, 0};
inline constexpr physical_key tab{XK_Tab, 0};
inline constexpr physical_key backquote{XK_grave, 0};
inline constexpr physical_key minus{XK_minus, 0};
inline constexpr physical_key equal{XK_equal, 0};
inline constexpr physical_key bracket_left{XK_bracketleft, 0};
inline constexpr physical_key backslash{XK_backslash, 0};
inline constexpr physical_key semicolon{XK_semicolon, 0};
inline constexpr physical_key quote{XK_apostrophe, 0};
inline constexpr physical_key comma{XK_comma, 0};
inline constexpr physical_key period{XK_period, 0};
inline constexpr physical_key slash{XK_slash, 0};
inline constexpr physical_key intl_backslash{XK_less, 0};
inline constexpr physical_key f1{XK_F1, 0};
inline constexpr physical_key f12{XK_F12, 0};
inline constexpr physical_key f13{0, 191}; // no keysym in the server's default layout
inline constexpr physical_key home{XK_Home, 0};
inline constexpr physical_key end{XK_End, 0};
inline constexpr physical_key insert{XK_Insert, 0};
inline constexpr physical_key delete_forward{XK_Delete, 0};
inline constexpr physical_key page_down{XK_Next, 0};
inline constexpr physical_key arrow_up{XK_Up, 0};
inline constexpr physical_key arrow_left{XK_Left, 0};
inline constexpr physical_key arrow_down{XK_Down, 0};
inline constexpr physical_key print_screen{XK_Print, 0};
inline constexpr physical_key pause{XK_Pause, 0};
inline constexpr physical_key numpad_7{XK_KP_7, 0};
inline constexpr physical_key numpad_7_unlocked{XK_KP_Home, 0};
inline constexpr physical_key numpad_5_unlocked{XK_KP_Begin, 0};
inline constexpr physical_key numpad_0_unlocked{XK_KP_Insert, 0};
inline constexpr physical_key numpad_decimal_unlocked{XK_KP_Delete, 0};
inline constexpr physical_key numpad_multiply{XK_KP_Multiply, 0};
inline constexpr physical_key numpad_subtract{XK_KP_Subtract, 0};
inline constexpr physical_key numpad_divide{XK_KP_Divide, 0};
inline constexpr physical_key numpad_enter{XK_KP_Enter, 0};
inline constexpr physical_key audio_mute{XF86XK_AudioMute, 0};
} // namespace keys

class injector {
public:
    injector();
    injector(const injector&) = delete;
    injector& operator=(const injector&) = delete;
    ~injector();

    // Why input cannot be injected, or empty when it can.
    [[nodiscard]] const std::string& error() const { return m_error; }

    void key(const physical_key& key, bool down);
    void tap(const physical_key& key);
    void button(pointer_button button, bool down);
    // Steps of the wheel: up (positive) or down, left (positive) or right when horizontal.
    void wheel(int steps, bool horizontal);
    void move_by(int dx, int dy);
    // The code a key outside the table is reported with: its X key code.
    [[nodiscard]] std::uint32_t code_of(const physical_key& key) const;

    // For the X11-only tests.
    [[nodiscard]] _XDisplay* display() const { return m_display; }
    [[nodiscard]] unsigned keycode_of(const physical_key& key) const;
    void key_code(unsigned keycode, bool down);
    void move_to(int x, int y);

private:
    _XDisplay* m_display = nullptr;
    std::string m_error;
};

} // namespace hookwise::test
