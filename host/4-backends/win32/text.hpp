#pragma once

// Texts handed to Win32 controls: UTF-16, and shaped by rules the controls impose. Free of any
// Windows header so that the rules are tested on every platform.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovi::detail {

// The UTF-8 text as UTF-16; a malformed sequence becomes one U+FFFD.
[[nodiscard]] std::u16string utf16_of(std::string_view utf8);

// A menu entry's label as the menu shows it: an ampersand is a mnemonic prefix to a menu, so
// every one is doubled to be shown as itself.
[[nodiscard]] std::u16string menu_label_of(std::string_view utf8);

// At most `capacity - 1` UTF-16 units (a fixed buffer with its terminator), never ending inside
// a surrogate pair.
[[nodiscard]] std::u16string fitted_text_of(std::string_view utf8, std::size_t capacity);

} // namespace tovi::detail
