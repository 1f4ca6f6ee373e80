#include "injector.hpp"

#include <gtest/gtest.h>

namespace hookwise::test {

void injector::send(INPUT input) {
    EXPECT_EQ(SendInput(1, &input, sizeof input), 1u) << "SendInput failed: " << GetLastError();
}

void injector::send_key(std::uint16_t virtual_key, std::uint16_t scan_code, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = scan_code;
    input.ki.dwFlags = flags;
    send(input);
}

void injector::key(const physical_key& key, bool down) {
    send_key(key.virtual_key, key.scan_code,
             (key.extended ? KEYEVENTF_EXTENDEDKEY : 0U) | (down ? 0U : static_cast<DWORD>(KEYEVENTF_KEYUP)));
}

void injector::tap(const physical_key& key) {
    this->key(key, true);
    this->key(key, false);
}

void injector::button(pointer_button button, bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    switch (button) {
    case pointer_button::left:
        input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        break;
    case pointer_button::middle:
        input.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
        break;
    case pointer_button::right:
        input.mi.dwFlags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
        break;
    case pointer_button::back:
    case pointer_button::forward:
        input.mi.dwFlags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
        input.mi.mouseData = button == pointer_button::back ? XBUTTON1 : XBUTTON2;
        break;
    }
    send(input);
}

void injector::wheel(int steps, bool horizontal) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = horizontal ? MOUSEEVENTF_HWHEEL : MOUSEEVENTF_WHEEL;
    input.mi.mouseData = static_cast<DWORD>(steps * WHEEL_DELTA);
    send(input);
}

void injector::move_by(int dx, int dy) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    send(input);
}

} // namespace hookwise::test
