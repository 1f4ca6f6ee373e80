#include "win32/text.hpp"

#include <cstdint>
#include <utility>

namespace tovi::detail {

namespace {

constexpr char32_t replacement = 0xFFFD;

// The code point starting at `at`, and how many bytes it takes; overlong forms, surrogates and
// values past U+10FFFF are malformed, as is a sequence cut short.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0U) == 0xC0) {
        length = 2;
        value = lead & 0x1FU;
        smallest = 0x80;
    } else if ((lead & 0xF0U) == 0xE0) {
        length = 3;
        value = lead & 0x0FU;
        smallest = 0x800;
    } else if ((lead & 0xF8U) == 0xF0) {
        length = 4;
        value = lead & 0x07U;
        smallest = 0x10000;
    } else {
        return {replacement, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size() || (byte(at + i) & 0xC0U) != 0x80) {
            return {replacement, i};
        }
        value = (value << 6U) | (byte(at + i) & 0x3FU);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {replacement, length};
    }
    return {value, length};
}

void append(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<char16_t>(code_point));
        return;
    }
    const char32_t offset = code_point - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10U)));
    out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FFU)));
}

} // namespace

std::u16string utf16_of(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto [code_point, length] = decode(utf8, at);
        append(out, code_point);
        at += length;
    }
    return out;
}

std::u16string menu_label_of(std::string_view utf8) {
    std::u16string out;
    for (const char16_t unit : utf16_of(utf8)) {
        out.push_back(unit);
        if (unit == u'&') {
            out.push_back(u'&');
        }
    }
    return out;
}

std::u16string fitted_text_of(std::string_view utf8, std::size_t capacity) {
    std::u16string out = utf16_of(utf8);
    const std::size_t limit = capacity > 0 ? capacity - 1 : 0;
    if (out.size() > limit) {
        std::size_t end = limit;
        // A high surrogate whose partner would be cut off goes too.
        if (end > 0 && out[end - 1] >= 0xD800 && out[end - 1] <= 0xDBFF) {
            --end;
        }
        out.resize(end);
    }
    return out;
}

} // namespace tovi::detail
