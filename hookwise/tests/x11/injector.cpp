#include "injector.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace hookwise::test {

injector::injector() {
    m_display = XOpenDisplay(nullptr);
    if (m_display == nullptr) {
        m_error = "these tests need an X server in DISPLAY";
        return;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(m_display, &event_base, &error_base, &major, &minor)) {
        m_error = "the X server has no XTest extension";
    }
}

injector::~injector() {
    if (m_display != nullptr) {
        XCloseDisplay(m_display);
    }
}

unsigned injector::keycode_of(const physical_key& key) const {
    return key.keysym != 0 ? XKeysymToKeycode(m_display, key.keysym) : key.keycode;
}

void injector::key_code(unsigned keycode, bool down) {
    XTestFakeKeyEvent(m_display, keycode, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void injector::key(const physical_key& key, bool down) {
    key_code(keycode_of(key), down);
}

void injector::tap(const physical_key& key) {
    this->key(key, true);
    this->key(key, false);
}

void injector::button(pointer_button button, bool down) {
    unsigned number = 0;
    switch (button) {
    case pointer_button::left:
        number = 1;
        break;
    case pointer_button::middle:
        number = 2;
        break;
    case pointer_button::right:
        number = 3;
        break;
    case pointer_button::back:
        number = 8;
        break;
    case pointer_button::forward:
        number = 9;
        break;
    }
    XTestFakeButtonEvent(m_display, number, down ? True : False, CurrentTime);
    XSync(m_display, False);
}

void injector::wheel(int steps, bool horizontal) {
    // The wheel is buttons 4 and 5, the horizontal one 6 and 7: a click per step.
    const unsigned number = horizontal ? (steps > 0 ? 6 : 7) : (steps > 0 ? 4 : 5);
    for (int step = 0; step < std::abs(steps); ++step) {
        XTestFakeButtonEvent(m_display, number, True, CurrentTime);
        XTestFakeButtonEvent(m_display, number, False, CurrentTime);
    }
    XSync(m_display, False);
}

void injector::move_by(int dx, int dy) {
    XTestFakeRelativeMotionEvent(m_display, dx, dy, CurrentTime);
    XSync(m_display, False);
}

void injector::move_to(int x, int y) {
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
}

std::uint32_t injector::code_of(const physical_key& key) const {
    return keycode_of(key);
}

} // namespace hookwise::test
